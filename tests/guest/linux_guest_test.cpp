// linux_guest_test.cpp: the example's real Linux guest (Debian's armhf kernel on vexpress-a9),
// started through the library as a host starts it, in a network namespace of the test's own:
// the start assigns, renames and addresses the TAP device with the example's own tools, the
// guest says on its serial console that eth0 is up, and the host reaches it over that device.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Velmor.h"
#include "tests/guest/emulator_process_posix.h"
#include "tests/guest/guest_support.h"
#include "tests/guest/icmp_echo_posix.h"
#include "tests/netadapter/tap_control.h"
#include "tests/support/dynamic_library.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

constexpr char kConfiguration[] = "linux";
// What the guest's init prints once eth0 has its address (examples/vexpress-a9-linux/guest/init).
constexpr char kGuestLine[] = "velmor-guest: eth0 is up at ";
// About two minutes from the start to that line, for a machine of two slow cores.
constexpr auto kBootBound = std::chrono::seconds(120);
// The log that the example's catalog gives the guest's serial line.
constexpr char kSerialLog[] = "linux-serial.log";
// The example's "tap_default": the adapter name, and the host side's address and mask.
constexpr char kTapName[] = "Tap0";
constexpr char kHostAddress[] = "192.168.7.1";
constexpr char kHostMask[] = "255.255.255.0";

// The address that the guest announced on its console, or "".
std::string AnnouncedAddress(const std::string& console) {
  const std::size_t at = console.find(kGuestLine);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + std::strlen(kGuestLine);
  const std::size_t end = console.find_first_of(" \r\n", begin);
  if (end == std::string::npos) return "";
  return console.substr(begin, end - begin);
}

std::uint32_t Network(const std::string& address, const std::string& mask) {
  in_addr a{}, m{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1 || inet_pton(AF_INET, mask.c_str(), &m) != 1) {
    return 0xFFFFFFFFu;
  }
  return a.s_addr & m.s_addr;
}

class LinuxGuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = GuestUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    ASSERT_TRUE(library_.loaded()) << VELMOR_LIBRARY_FILE;
    // A fresh copy of the example, as a user makes one.
    std::error_code ec;
    fs::copy(VELMOR_EXAMPLE_DIR, work_.path(), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const char* output : {"linux.stdout.txt", "linux.stderr.txt", kSerialLog})
      fs::remove(work_.File(output), ec);
    ASSERT_TRUE(TapDevices().empty()) << "the namespace already holds TAP devices";
  }

  void TearDown() override {
    if (emulator_ != 0) {
      EXPECT_TRUE(StopProcess(emulator_, 5000)) << "emulator " << emulator_;
    }
    for (const std::string& name : TapDevices()) tap::DeleteDevice(name);
    if (library_.loaded()) {
      auto set_path = library_.Get<decltype(SetCurrentWorkPath)>("SetCurrentWorkPath");
      if (set_path != nullptr) set_path(nullptr);
    }
  }

  std::string Console() const { return ReadFileBytes(work_.File(kSerialLog)); }

  DynamicLibrary library_{VELMOR_LIBRARY_FILE};
  TempDir work_;
  pid_t emulator_ = 0;
};

TEST_F(LinuxGuestTest, BootsAndAnswersPingOverTheAssignedTapDevice) {
  auto set_path = library_.Get<decltype(SetCurrentWorkPath)>("SetCurrentWorkPath");
  auto start = library_.Get<decltype(StartEmulator)>("StartEmulator");
  auto load = library_.Get<decltype(GetEmulatorOptions)>("GetEmulatorOptions");
  auto tap_ip = library_.Get<decltype(GetEmulatorTapNetWorkIP)>("GetEmulatorTapNetWorkIP");
  ASSERT_TRUE(set_path && start && load && tap_ip) << "the library lacks an export";
  set_path(work_.path().c_str());

  ASSERT_EQ(start(kConfiguration), 1) << "stderr.txt:\n"
                                      << ReadFileBytes(work_.File("linux.stderr.txt"));
  emulator_ = FindEmulator(work_.path(), kConfiguration);
  ASSERT_NE(emulator_, 0) << "no emulator runs with -name " << kConfiguration;

  // The start assigned the adapter: the install tool made one, the library renamed it to the
  // name of "tap_default" and stored that name in the configuration.
  EmulatorOptions options;
  std::memset(&options, 0, sizeof options);
  ASSERT_EQ(load(kConfiguration, &options), 1);
  const std::string tap_name = options.tap;
  EXPECT_EQ(tap_name, kTapName);
  EXPECT_EQ(TapDevices(), std::vector<std::string>{tap_name});

  const auto until = std::chrono::steady_clock::now() + kBootBound;
  std::string guest;
  while ((guest = AnnouncedAddress(Console())).empty()) {
    ASSERT_FALSE(FindEmulator(work_.path(), kConfiguration) == 0)
        << "the emulator ended; stderr.txt:\n"
        << ReadFileBytes(work_.File("linux.stderr.txt")) << "\nserial log:\n"
        << Console();
    ASSERT_LT(std::chrono::steady_clock::now(), until)
        << "no guest line within the bound; serial log:\n"
        << Console();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // The host side is up and in the network of "tap_default" while the guest runs.
  EXPECT_TRUE(tap::IsUp(tap_name));
  const auto addresses = tap::Addresses(tap_name);
  ASSERT_FALSE(addresses.empty()) << tap_name << " has no IPv4 address";
  EXPECT_EQ(addresses.front(), std::make_pair(std::string(kHostAddress), std::string(kHostMask)));
  char reported[64] = "";
  EXPECT_EQ(tap_ip(kConfiguration, reported, sizeof reported), 1);
  EXPECT_STREQ(reported, kHostAddress);
  EXPECT_EQ(Network(guest, kHostMask), Network(kHostAddress, kHostMask))
      << "the guest announced " << guest;
  EXPECT_NE(guest, kHostAddress);

  EXPECT_EQ(PingThrough(tap_name, guest, 20), "");

  ASSERT_TRUE(StopProcess(emulator_, 5000));
  emulator_ = 0;
}

}  // namespace
}  // namespace velmor::test
