// tap_access_posix.cpp: the TAP device's rules on Linux: interface names, /dev/net/tun and the
// right to make or attach a device.
#include <fcntl.h>
#include <net/if.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "platform/posix/tap_rights.h"
#include "platform/posix/unique_fd.h"
#include "platform/tap_access.h"

namespace velmor::platform {
namespace {

// Finds out what keeps this process from using a TAP adapter and words it as text, empty when
// nothing does. TapAccessProblem first opens the tun device, then gathers the capability, sysfs
// and group facts into a TapRights; TapRightsProblem decides from those facts alone, without
// asking the system. AdapterNameProblem looks only at the text of a name and returns a phrase
// meant to follow it.
constexpr char kTunDevice[] = "/dev/net/tun";
constexpr int kNetAdminBit = 12;  // CAP_NET_ADMIN

bool HasNetAdmin() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    // The first 7 characters are the label, and stoull skips the tab after it. A mask of
    // 0000000000001000 has just bit 12 set and gives true.
    std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> kNetAdminBit) & 1u;
  }
  return false;
}

// owner and group of a tun device in sysfs: a number, or -1 for none.
std::optional<long> DeviceId(const std::string& name, const char* attribute) {
  std::ifstream in("/sys/class/net/" + name + "/" + attribute);
  long value = -1;
  // A missing file fails the read and also gives nothing, so an absent device and one without an
  // owner look alike here; device_exists tells them apart.
  if (!(in >> value) || value < 0) return std::nullopt;
  return value;
}

bool DeviceExists(const std::string& name) {
  // The tun driver adds tun_flags to its own devices, so an ordinary network card of this name
  // does not count.
  return access(("/sys/class/net/" + name + "/tun_flags").c_str(), F_OK) == 0;
}

std::vector<long> Groups() {
  // getgroups may leave the effective group out, so it is put in first; a duplicate does no harm
  // to the search.
  std::vector<long> groups{static_cast<long>(getegid())};
  int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> ids(static_cast<std::size_t>(count));
    count = getgroups(count, ids.data());
    for (int i = 0; i < count; ++i) groups.push_back(static_cast<long>(ids[i]));
  }
  return groups;
}

}  // namespace

std::string AdapterNameProblem(const std::string& name) {
  if (name.empty()) return "is empty";
  // IFNAMSIZ counts the terminating null: with its value of 16, a name of 15 bytes passes and one
  // of 16 is refused.
  if (name.size() >= IFNAMSIZ) {
    return "is " + std::to_string(name.size()) + " bytes long, and Linux takes at most " +
           std::to_string(IFNAMSIZ - 1);
  }
  if (name == "." || name == "..") return "is \"" + name + "\", which Linux refuses";
  for (char c : name) {
    // strchr also matches the null that ends its list, so a null byte inside the name is refused
    // too.
    if (c == '/' || c == ':' || std::strchr(" \t\n\v\f\r", c) != nullptr) {
      return "holds a \"/\", \":\" or blank, which Linux adapter names cannot";
    }
  }
  return std::string();
}

std::string InstallAdvice(const std::string& user_name) {
  return "run 'velmor adapter install --for " + (user_name.empty() ? "USER" : user_name) +
         "' once as root, which makes this user's adapters with their addresses";
}

std::string TapRightsProblem(const std::string& name, const TapRights& rights) {
  if (rights.net_admin) return std::string();
  if (!rights.device_exists) {
    return "The adapter '" + name +
           "' does not exist, and this user may not make TAP adapters (no CAP_NET_ADMIN): " +
           InstallAdvice(rights.user_name) + ", or start as root.";
  }
  bool own = rights.owner && *rights.owner == rights.user;
  bool group = rights.group && std::find(rights.groups.begin(), rights.groups.end(),
                                         *rights.group) != rights.groups.end();
  if (own || group) return std::string();
  return "The adapter '" + name +
         "' belongs to neither this user nor its groups, and this user may not attach to other "
         "TAP adapters (no CAP_NET_ADMIN): " +
         InstallAdvice(rights.user_name) + ", or start as root.";
}

std::string TapAccessProblem(const std::string& name) {
  UniqueFd tun(open(kTunDevice, O_RDWR | O_CLOEXEC));
  if (!tun) {
    return std::string(kTunDevice) + " does not open for reading and writing (" +
           std::strerror(errno) +
           "): load the tun module (modprobe tun) or give this user access to it.";
  }
  TapRights rights;
  rights.net_admin = HasNetAdmin();
  rights.device_exists = DeviceExists(name);
  rights.owner = DeviceId(name, "owner");
  rights.group = DeviceId(name, "group");
  rights.user = static_cast<long>(geteuid());
  rights.groups = Groups();
  rights.user_name = CurrentUserName();
  return TapRightsProblem(name, rights);
}

bool MayChangeAdapters() { return HasNetAdmin(); }

std::string AdapterChangeRightProblem() {
  if (HasNetAdmin()) return std::string();
  const std::string user = CurrentUserName();
  return "this user ('" + user +
         "') may not change network adapters (no CAP_NET_ADMIN): " + InstallAdvice(user) +
         ", or start as root";
}

std::string CurrentUserName() {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::to_string(geteuid());
  }
  return found->pw_name;
}

}  // namespace velmor::platform
