// held_adapter_posix_test.cpp: the adapter assignment and the address step beside a running
// board, on TAP devices of the test's own network namespace: a device that a program holds
// open (here the test itself, as QEMU holds its device) is never renamed or readdressed; a
// configuration without an adapter gets the next free name on a free device; a name is stored
// only when a device bears it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "launch/adapter_assignment.h"
#include "tests/launch/launch_fixture.h"
#include "tests/netadapter/adapter_test.h"
#include "tests/netadapter/tap_control.h"

namespace velmor::test {
namespace {

// The TAP device attached to a descriptor of this process, as an emulator attaches to it.
class HeldTap {
 public:
  explicit HeldTap(const std::string& name) : fd_(open("/dev/net/tun", O_RDWR | O_CLOEXEC)) {
    ifreq request;
    std::memset(&request, 0, sizeof request);
    request.ifr_flags = static_cast<short>(IFF_TAP | IFF_NO_PI);
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    attached_ = fd_ >= 0 && ioctl(fd_, TUNSETIFF, &request) == 0;
  }
  ~HeldTap() {
    if (fd_ >= 0) close(fd_);
  }
  HeldTap(const HeldTap&) = delete;
  HeldTap& operator=(const HeldTap&) = delete;
  bool attached() const { return attached_; }

 private:
  int fd_;
  bool attached_ = false;
};

class HeldAdapterTest : public AdapterTest {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(InstallChild(dir_.path(), "emu/qemu", {"--record", "record.txt", "--exit", "1"}), "");
    // The wanted name ends in a number, so that the next one counts it up.
    wanted_ = adapters().Name("n0");
  }
  void TearDown() override {
    AdapterTest::TearDown();
    EXPECT_TRUE(RemoveFolderWhenFree(dir_.path(), kProgramsEnd));
  }
  void Catalog(const std::string& wanted, const std::string& extra = "") {
    WriteIni(std::string(kLaunchCatalog) + "[arm_qemu]\nexec=emu\\qemu\n[tap_default]\nname=" +
             wanted + "\nip=192.168.91.1\nmask=255.255.255.0\n" + extra);
  }
  void SaveBoard(const std::string& tap) {
    EmulatorOptions record = BaseRecord();
    SetText(record.tap, tap);
    SaveEmulatorOptions(&record);
  }
  std::string StoredTap() {
    EmulatorOptions stored;
    std::memset(&stored, 0, sizeof stored);
    GetEmulatorOptions("Board1", &stored);
    return stored.tap;
  }
  // The emulator runs from now on well past the start's watch, and then ends by itself: a start
  // gives 1 and stores the name it assigned.
  void EmulatorRunsThroughTheWatch() {
    ASSERT_NE(
        InstallChild(dir_.path(), "emu/qemu",
                     {"--record", "record.txt", "--sleep", "3000", "--write", "done.txt", "x"}),
        "");
  }
  // StartEmulator, and then the wait until its emulator (EmulatorRunsThroughTheWatch) has ended,
  // so that the next start finds none running.
  int StartAndLetEnd() {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(dir_.File("done.txt")), ec);
    const int result = StartEmulator("Board1");
    if (result == 1) {
      EXPECT_TRUE(WaitForFile(dir_.File("done.txt"), kProgramsEnd));
      // It ends right after writing the file.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return result;
  }
  std::string EmulatorNetwork() const {
    const std::vector<ChildRun> runs = ReadChildRuns(dir_.File("record.txt"));
    if (runs.empty()) return "(not started)";
    const std::vector<std::string>& args = runs.back().args;
    for (std::size_t i = args.size(); i-- > 1;) {
      if (args[i - 1] == "-net") return args[i];
    }
    return "(no -net)";
  }
  std::string wanted_;
};

TEST_F(HeldAdapterTest, HeldWantedAdapterIsLeftAndTheNextNameGoesToAFreeOne) {
  const TestAdapter& held = *adapters().AddTap(wanted_);
  const TestAdapter& free = Tap("f");
  HeldTap board(wanted_);
  ASSERT_TRUE(board.attached());
  const std::string next = launch::NextAdapterName(wanted_);
  Catalog(wanted_);
  SaveBoard("");
  // The name is stored once the emulator runs.
  ASSERT_NE(InstallChild(dir_.path(), "emu/qemu",
                         {"--record", "record.txt", "--wait-for", "stop.txt", "60000", "--write",
                          "done.txt", "x"}),
            "");

  EXPECT_EQ(StartEmulator("Board1"), 1);
  EXPECT_EQ(adapters().CurrentConnectionName(held), wanted_);
  EXPECT_EQ(adapters().FirstAddress(held).first, "0.0.0.0");
  EXPECT_EQ(adapters().CurrentConnectionName(free), next);
  EXPECT_EQ(adapters().FirstAddress(free),
            std::make_pair(std::string("192.168.91.1"), std::string("255.255.255.0")));
  EXPECT_TRUE(tap::IsUp(next));
  EXPECT_EQ(StoredTap(), next);
  EXPECT_EQ(EmulatorNetwork(), TapArgument(next));
  ASSERT_TRUE(WriteFileBytes(dir_.File("stop.txt"), "x"));
  EXPECT_TRUE(WaitForFile(dir_.File("done.txt"), kProgramsEnd));
}

// With every adapter held and no install tool, nothing is stored and nothing renamed: the start
// passes the free name, and a later one tries again.
TEST_F(HeldAdapterTest, EveryAdapterHeldAndNoneToInstallStoresNothing) {
  const TestAdapter& held = *adapters().AddTap(wanted_);
  HeldTap board(wanted_);
  ASSERT_TRUE(board.attached());
  Catalog(wanted_);
  SaveBoard("");
  const std::string before = ReadIni();

  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(adapters().CurrentConnectionName(held), wanted_);
  EXPECT_EQ(adapters().FirstAddress(held).first, "0.0.0.0");
  EXPECT_EQ(ReadIni(), before);
  EXPECT_EQ(EmulatorNetwork(), TapArgument(launch::NextAdapterName(wanted_)));
}

// A name longer than Linux takes cannot be given: the adapter keeps its own, and the name is
// not stored as if it had been.
TEST_F(HeldAdapterTest, ANameTheRenameCannotGiveIsNotStored) {
  const TestAdapter& free = Tap("f");
  Catalog("BoardNetworkTap0");
  SaveBoard("");
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(adapters().CurrentConnectionName(free), free.connection_name);
  EXPECT_EQ(StoredTap(), "");
}

// A configuration that names a held adapter (another board runs on it) does not readdress it;
// the emulator then fails on it by itself.
TEST_F(HeldAdapterTest, ANamedAdapterThatIsHeldKeepsItsAddress) {
  const TestAdapter& held = *adapters().AddTap(wanted_, "10.9.8.1", 24);
  HeldTap board(wanted_);
  ASSERT_TRUE(board.attached());
  Catalog(wanted_);
  SaveBoard(wanted_);
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(adapters().FirstAddress(held),
            std::make_pair(std::string("10.9.8.1"), std::string("255.255.255.0")));
  EXPECT_EQ(EmulatorNetwork(), TapArgument(wanted_));
}

// An adapter that another configuration of the folder names is that board's: a start without
// a name of its own neither renames nor readdresses it.
TEST_F(HeldAdapterTest, AnAdapterAnotherConfigurationNamesIsNotTaken) {
  const TestAdapter& named = Tap("m", "10.9.7.1", 24);
  Catalog(wanted_);
  EmulatorOptions other = BaseRecord("Other");
  SetText(other.tap, named.connection_name);
  SaveEmulatorOptions(&other);
  SaveBoard("");

  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(adapters().CurrentConnectionName(named), named.connection_name);
  EXPECT_EQ(adapters().FirstAddress(named),
            std::make_pair(std::string("10.9.7.1"), std::string("255.255.255.0")));
  EXPECT_EQ(StoredTap(), "");

  const TestAdapter& free = Tap("f");
  // The name is stored once the emulator runs.
  EmulatorRunsThroughTheWatch();
  EXPECT_EQ(StartAndLetEnd(), 1);
  EXPECT_EQ(adapters().CurrentConnectionName(named), named.connection_name);
  EXPECT_EQ(adapters().CurrentConnectionName(free), wanted_);
  EXPECT_EQ(StoredTap(), wanted_);
}

// The name a start assigned and stored is the start's own: once its adapter is gone (removed,
// or a reboot), the next start assigns one again. A name the user set stays as it is.
TEST_F(HeldAdapterTest, AStoredNameOfTheStartsOwnIsAssignedAgainOnceItsAdapterIsGone) {
  Tap("a");
  Catalog(wanted_);
  SaveBoard("");
  // The name is stored once the emulator runs.
  EmulatorRunsThroughTheWatch();
  EXPECT_EQ(StartAndLetEnd(), 1);
  ASSERT_EQ(StoredTap(), wanted_);
  ASSERT_EQ(tap::DeleteDevice(wanted_), "");

  const TestAdapter& next = Tap("b");
  EXPECT_EQ(StartAndLetEnd(), 1);
  EXPECT_EQ(adapters().CurrentConnectionName(next), wanted_);
  EXPECT_EQ(EmulatorNetwork(), TapArgument(wanted_));
  EXPECT_EQ(StoredTap(), wanted_);

  ASSERT_EQ(tap::DeleteDevice(wanted_), "");
  const TestAdapter& spare = Tap("c");
  SaveBoard("Gone0");  // a name of the user's, whose adapter does not exist
  EXPECT_EQ(StartAndLetEnd(), 1);
  EXPECT_EQ(adapters().CurrentConnectionName(spare), spare.connection_name);
  EXPECT_EQ(StoredTap(), "Gone0");
  EXPECT_EQ(EmulatorNetwork(), TapArgument("Gone0"));
}

// A board network that another interface of the host has: the start gives the adapter no
// address, starts no emulator, and its error report says why.
TEST_F(HeldAdapterTest, ABoardNetworkOnTheHostsOwnStartsNothing) {
  const TestAdapter& tap = Tap("w", "10.9.6.1", 24);
  ASSERT_NE(adapters().AddEthernet(adapters().Name("e"), "192.168.91.7", 24), nullptr);
  Catalog(wanted_);
  SaveBoard(tap.connection_name);
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(adapters().FirstAddress(tap),
            std::make_pair(std::string("10.9.6.1"), std::string("255.255.255.0")));
  EXPECT_EQ(EmulatorNetwork(), "(not started)");
  char report[1024] = {};
  ASSERT_GT(GetStartEmulatorErrInfo("Board1", report, sizeof report - 1), 0);
  EXPECT_NE(std::string(report).find("The network 192.168.91.1/255.255.255.0 of the adapter '" +
                                     tap.connection_name + "' overlaps 192.168.91.7/"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace velmor::test
