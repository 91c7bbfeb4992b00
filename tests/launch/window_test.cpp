// window_test.cpp: an emulator window that is open already is brought to the front, and no
// second emulator is started; the helper window stands in for the emulator's.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "process/command_line.h"
#include "process/process_runner.h"
#include "tests/launch/launch_fixture.h"
#include "tests/launch/window_probe.h"
#include "tests/support/window/window_protocol.h"

namespace velmor::test {
namespace {

// A configuration name no other test run uses, so no other test's window has its title.
std::string UniqueName() {
  static unsigned serial = 0;
  return "Board-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007) +
         "-" + std::to_string(serial++);
}

class WindowTest : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    const std::string reason = WindowsUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    name_ = UniqueName();
    WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}), "title=QEMU (%s)\n");
    EmulatorOptions record = BaseRecord(name_.c_str());
    SaveEmulatorOptions(&record);
  }
  void TearDown() override {
    if (opened_) {
      EXPECT_TRUE(WriteFileBytes(dir_.File("stop.txt"), "x"));
      EXPECT_TRUE(WaitForFile(Ready() + window::kDoneSuffix, kProgramsEnd));
    }
    LaunchTest::TearDown();
  }
  std::string Ready() const { return dir_.File("ready.txt"); }

  // The helper's window titled title in mode; its ids, "" when it did not come up.
  std::string OpenWindow(const std::string& title, const char* mode) {
    process::ShellOpenHidden(WindowHelperPath(),
                             process::QuoteArgument(title) + " " + mode + " " +
                                 process::QuoteArgument(Ready()) + " " +
                                 process::QuoteArgument(dir_.File("stop.txt")),
                             dir_.path());
    opened_ = WaitForFile(Ready(), kProgramsEnd);
    return opened_ ? ReadFileBytes(Ready()) : std::string();
  }
  bool EmulatorStarted() const { return FileExists(dir_.File("record.txt")); }

  std::string name_;
  bool opened_ = false;
};

class ReuseTest : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReuseTest, OpenWindowComesToTheFrontAndNoSecondEmulatorStarts) {
  const std::string mode = GetParam() == std::string("covered") ? CoveredMode() : GetParam();
  const std::string ids = OpenWindow("QEMU (" + name_ + ")", mode.c_str());
  ASSERT_FALSE(ids.empty()) << "the window helper did not open its window";
  const WindowState before = ProbeWindow(ids);
  ASSERT_FALSE(before.shown && before.in_front) << "the window is in front before the start";

  EXPECT_EQ(StartEmulator(name_.c_str()), 1);
  EXPECT_FALSE(EmulatorStarted());
  // The window manager's part (none here) may take a moment; the request itself is sent.
  WindowState state;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    state = ProbeWindow(ids);
    if ((state.shown && state.in_front) || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(state.shown);
  EXPECT_TRUE(state.in_front);
}

INSTANTIATE_TEST_SUITE_P(Windows, ReuseTest, ::testing::Values(window::kHidden, "covered"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(WindowTest, WindowOfAnotherTitleIsNotTaken) {
  ASSERT_FALSE(OpenWindow("QEMU (" + name_ + ")-0", window::kHidden).empty());
  EXPECT_EQ(StartEmulator(name_.c_str()), 0);
  EXPECT_TRUE(EmulatorStarted());
}

}  // namespace
}  // namespace velmor::test
