// real_adapter_test.cpp: the adapter assignment of a start without adapter tools, on adapters
// the test makes (Linux: in its own network namespace; Wine: Linux devices with their registry
// entries, under the adapter tests' mutex): the listed adapter is renamed to the wanted name,
// which the configuration keeps and the emulator receives.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/profile.h"
#include "tests/launch/launch_fixture.h"
#include "tests/netadapter/adapter_test.h"

namespace velmor::test {
namespace {

class RealAdapterTest : public AdapterTest {
 protected:
  void TearDown() override {
    AdapterTest::TearDown();
    EXPECT_TRUE(RemoveFolderWhenFree(dir_.path(), kProgramsEnd));
  }
  std::string EmulatorNetwork() const {
    const std::vector<ChildRun> runs = ReadChildRuns(dir_.File("record.txt"));
    if (runs.empty()) return "(not started)";
    const std::vector<std::string>& args = runs.back().args;
    return args.size() >= 14 ? args[13] : "(too few arguments)";
  }
};

TEST_F(RealAdapterTest, ListedAdapterTakesTheWantedNameAndTheConfigurationKeepsIt) {
  const TestAdapter& tap = Tap("a");
  const std::string wanted = adapters().Name("w");
  // The name is stored once the emulator runs.
  ASSERT_NE(InstallChild(dir_.path(), "emu/qemu",
                         {"--record", "record.txt", "--wait-for", "stop.txt", "60000", "--write",
                          "done.txt", "x"}),
            "");
  WriteIni(std::string(kLaunchCatalog) + "[arm_qemu]\nexec=emu\\qemu" + ExecutableSuffix() +
           "\n[tap_default]\nname=" + wanted + "\n");
  EmulatorOptions record = BaseRecord();
  SetText(record.tap, "");
  SaveEmulatorOptions(&record);

  EXPECT_EQ(StartEmulator("Board1"), 1);
  EXPECT_EQ(adapters().CurrentConnectionName(tap), wanted);
  EmulatorOptions stored;
  std::memset(&stored, 0, sizeof stored);
  GetEmulatorOptions("Board1", &stored);
  EXPECT_EQ(std::string(stored.tap), wanted);
  EXPECT_EQ(EmulatorNetwork(), TapArgument(wanted));
  ASSERT_TRUE(WriteFileBytes(dir_.File("stop.txt"), "x"));
  EXPECT_TRUE(WaitForFile(dir_.File("done.txt"), kProgramsEnd));
}

TEST_F(RealAdapterTest, TheConfigurationsOwnAddressGoesToItsAdapter) {
  const TestAdapter& tap = Tap("o");
  ASSERT_NE(InstallChild(dir_.path(), "emu/qemu", {"--record", "record.txt", "--exit", "1"}), "");
  WriteIni(std::string(kLaunchCatalog) + "[arm_qemu]\nexec=emu\\qemu" + ExecutableSuffix() +
           "\n[tap_default]\nip=192.168.7.1\nmask=255.255.255.0\n");
  EmulatorOptions record = BaseRecord();
  SetText(record.tap, tap.connection_name);
  SaveEmulatorOptions(&record);
  const std::string ini = dir_.File("Emulator.ini");
  ASSERT_TRUE(platform::ProfileWriteString("Board1", "tap_ip", "10.77.5.1", ini.c_str()));
  ASSERT_TRUE(platform::ProfileWriteString("Board1", "tap_mask", "255.255.0.0", ini.c_str()));

  AddressWatch watch(adapters(), tap);
  EXPECT_EQ(StartEmulator("Board1"), 0);
  watch.ExpectChangedTo("10.77.5.1", "255.255.0.0");
}

}  // namespace
}  // namespace velmor::test
