// guest_support.cpp: the guest tests' checks of the machine and of their namespace.
#include "tests/guest/guest_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/netadapter/tap_control.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

// Decides whether the guest tests can run here and lists their TAP devices. GuestUnavailableReason
// returns at the first thing missing, and these files are looked for before the programs; its move
// into a private network namespace comes last, because that step changes the process while those
// before it ask what is there.
const char* const kGuestFiles[] = {"vmlinuz", "vexpress-v2p-ca9.dtb", "initramfs.cpio.gz"};

}  // namespace

// Walks PATH from colon to colon. "/usr/bin::/bin" gives "/usr/bin", "" and "/bin"; the empty
// entry is skipped, not taken as the current folder. An unset PATH is one empty entry, so the
// answer is false.
bool ProgramOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string entries = path != nullptr ? path : "";
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = entries.find(':', begin);
    const std::string entry = entries.substr(begin, end == std::string::npos ? end : end - begin);
    if (!entry.empty() && access((entry + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    begin = end + 1;
  }
}

std::string GuestUnavailableReason() {
  const std::string missing = tap::CheckAvailable();
  if (!missing.empty()) return "needs root and /dev/net/tun (" + missing + ")";
  for (const char* file : kGuestFiles) {
    if (!FileExists(std::string(VELMOR_EXAMPLE_DIR) + "/" + file)) {
      return std::string("needs the guest's ") + file + " in " + VELMOR_EXAMPLE_DIR +
             " (bash scripts/setup-linux-guest.sh)";
    }
  }
  if (!ProgramOnPath("qemu-system-arm")) return "needs qemu-system-arm";
  if (!ProgramOnPath("ip")) return "needs the ip program (iproute2) for the example's install tool";
  const std::string namespace_error = tap::EnterPrivateNetwork();
  if (!namespace_error.empty())
    return "needs a network namespace of its own (" + namespace_error + ")";
  return "";
}

std::vector<std::string> TapDevices() {
  std::vector<std::string> names;
  std::error_code ec;
  // The kernel gives tun_flags to TUN and TAP devices, which tells them from lo or a real card.
  // With ec, a folder that cannot be opened yields an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) {
    if (FileExists((entry.path() / "tun_flags").string())) names.push_back(entry.path().filename());
  }
  return names;
}

}  // namespace velmor::test
