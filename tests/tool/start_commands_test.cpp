// start_commands_test.cpp: start, ps, stop and errors on emulator stand-ins. The start's watch is
// one second long, so these run alone (a stand-in that is slow to start under load would read as
// still running).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "process/command_line.h"
#include "process/process_runner.h"
#include "tests/support/child/child_program.h"
#include "tests/support/window/window_protocol.h"
#include "tests/tool/tool_fixture.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

class StartCommands : public ToolTest {
 protected:
  // Puts the stand-in that keeps running in place of the emulator, on an adapter name that
  // exists nowhere and without an address to set, so that no adapter is touched. The
  // pre-flight refuses such a start, so these start with --force.
  void UseRunningStandIn() {
    std::string program = "emu/standin" + ExecutableSuffix();
    fs::create_directories(fs::u8path(dir_.File("emu")));
    std::error_code ec;
    fs::copy_file(fs::u8path(StandInProgramPath()), fs::u8path(dir_.File(program)), ec);
    ASSERT_FALSE(ec) << ec.message();
    SetIni("arm_qemu", "exec", program.c_str());
    LeaveAdaptersAndImagesAlone();
  }

  void LeaveAdaptersAndImagesAlone() {
    SetIni("tap_default", "ip", "");
    SetIni("demo", "tap", "vmt-none");
    SetIni("demo", "sd_file", "");
  }

  // ps --json once it lists count emulators, at most a few seconds: an emulator's window may
  // appear a moment after its process.
  Json WaitForPs(std::size_t count) {
    Json running;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      running = VelmorJson({"ps", "--json"});
      if (running.size() == count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    return running;
  }

  void TearDown() override {
    // Windows removes no folder while a program started in it runs.
    RemoveFolderWhenFree(dir_.path(), std::chrono::seconds(10));
  }
};

TEST_F(StartCommands, StartPsAndStopAnEmulator) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  UseRunningStandIn();
  ToolRun start = Velmor({"start", "demo", "--force"});
  ASSERT_EQ(start.exit_code, 0) << start.err;
  EXPECT_EQ(start.out, "started 'demo' on adapter vmt-none\n");
  // No address to give and no image to make: no step is told.
  EXPECT_EQ(start.err, "") << start.err;

  Json running = WaitForPs(1);
  ASSERT_EQ(running.size(), 1u) << running.dump();
  EXPECT_EQ(running[0]["name"], "demo");
  std::string pid = std::to_string(running[0]["pid"].get<unsigned long long>());
  EXPECT_EQ(Velmor({"ps"}).out, "demo\t" + pid + "\n");
  ToolRun again = Velmor({"start", "demo", "--force"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "'demo' runs already (process " + pid + ")\n");

  ToolRun stop = Velmor({"stop", "demo"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, "stopped 'demo' (process " + pid + ")\n");
  EXPECT_EQ(VelmorJson({"ps", "--json"}), Json::array());
  // Stopping a board that is not running is done already: a script may repeat it.
  ToolRun none = Velmor({"stop", "demo"});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, "'demo' is not running\n");
  EXPECT_EQ(VelmorJson({"stop", "demo", "--json"}),
            Json::parse(R"j({"name":"demo","stopped":[]})j"));
}

TEST_F(StartCommands, StopJsonSaysHowEachEmulatorEnded) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  UseRunningStandIn();
  ASSERT_EQ(Velmor({"start", "demo", "--force"}).exit_code, 0);
  Json running = WaitForPs(1);
  ASSERT_EQ(running.size(), 1u);
  Json stop = VelmorJson({"stop", "demo", "--json"});
  EXPECT_EQ(stop, Json({{"name", "demo"},
                        {"stopped", {{{"pid", running[0]["pid"]}, {"outcome", "ended"}}}}}));
}

TEST_F(StartCommands, RmOfARunningBoardIsRefusedUnlessForced) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  UseRunningStandIn();
  // One of the host's own files of the configuration: it stays as long as the configuration.
  const std::string own = dir_.File(".velmor-demo.console.lock");
  ASSERT_TRUE(WriteFileBytes(own, ""));
  ASSERT_EQ(Velmor({"start", "demo", "--force"}).exit_code, 0);
  Json running = WaitForPs(1);
  ASSERT_EQ(running.size(), 1u);
  std::string pid = std::to_string(running[0]["pid"].get<unsigned long long>());
  std::string before = Ini();
  ToolRun refused = Velmor({"rm", "demo"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("velmor: 'demo' is running (process " + pid +
                             "); stop it first, or give --force"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Ini(), before);
  EXPECT_TRUE(FileExists(own));
  EXPECT_EQ(VelmorJson({"ps", "--json"}).size(), 1u);

  Json forced = VelmorJson({"rm", "demo", "--force", "--json"});
  EXPECT_EQ(forced, Json({{"name", "demo"},
                          {"removed", true},
                          {"stopped", {{{"pid", running[0]["pid"]}, {"outcome", "ended"}}}}}));
  EXPECT_EQ(IniValue("demo", "target"), "<missing>");
  EXPECT_FALSE(FileExists(own));
  EXPECT_EQ(VelmorJson({"ps", "--json"}), Json::array());
}

TEST_F(StartCommands, TwoStartsAtOnceRunOneEmulator) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  UseRunningStandIn();
  ToolRun first;
  std::thread other([&] { first = Velmor({"start", "demo", "--force"}); });
  ToolRun second = Velmor({"start", "demo", "--force"});
  other.join();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(second.exit_code, 0) << second.err;
  Json running = WaitForPs(1);
  // Both emulators, when two started, are stopped before the verdict.
  EXPECT_EQ(Velmor({"stop", "demo"}).exit_code, 0);
  ASSERT_EQ(running.size(), 1u) << running.dump();
  std::string pid = std::to_string(running[0]["pid"].get<unsigned long long>());
  // One started it; the other waited for that start and then saw its emulator.
  std::string outputs = first.out + second.out;
  EXPECT_NE(outputs.find("started 'demo' on adapter vmt-none\n"), std::string::npos) << outputs;
  EXPECT_NE(outputs.find("'demo' runs already (process " + pid + ")\n"), std::string::npos)
      << outputs;
}

#ifndef _WIN32
// A package upgrade replaces the emulator program in place (a new file renamed over the old
// one) while a board runs: the board is still this configuration's emulator, for ps, start,
// rm and stop alike.
TEST_F(StartCommands, ABoardRunsOnAfterItsProgramWasReplacedInPlace) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  UseRunningStandIn();
  ASSERT_EQ(Velmor({"start", "demo", "--force"}).exit_code, 0);
  Json running = WaitForPs(1);
  ASSERT_EQ(running.size(), 1u);
  const std::string pid = std::to_string(running[0]["pid"].get<unsigned long long>());
  const fs::path program = fs::u8path(dir_.File("emu/standin"));
  fs::copy_file(program, fs::path(program.string() + ".new"));
  fs::rename(fs::path(program.string() + ".new"), program);

  EXPECT_EQ(Velmor({"ps"}).out, "demo\t" + pid + "\n");
  ToolRun again = Velmor({"start", "demo", "--force"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "'demo' runs already (process " + pid + ")\n");
  const std::string before = Ini();
  ToolRun refused = Velmor({"rm", "demo"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(Ini(), before);
  ToolRun stop = Velmor({"stop", "demo"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, "stopped 'demo' (process " + pid + ")\n");
  EXPECT_EQ(VelmorJson({"ps", "--json"}), Json::array());
}
#endif

#ifndef _WIN32
// The start's lock files are taken by whoever may use the folder: after root started a board
// in a user's folder once, leaving lock files of its own, the user's start takes the same locks.
TEST_F(StartCommands, AUsersStartTakesTheLocksThatRootsStartMade) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  VELMOR_SKIP_UNLESS(geteuid() == 0, "root, to start a board as another user");
  VELMOR_SKIP_UNLESS(access("/usr/bin/setpriv", X_OK) == 0, "setpriv (util-linux)");
  const unsigned kNobody = static_cast<unsigned>(kOrdinaryUserId);
  UseRunningStandIn();
  ToolRun root = Velmor({"start", "demo", "--force"});
  ASSERT_EQ(root.exit_code, 0) << root.err;
  ASSERT_EQ(Velmor({"stop", "demo"}).exit_code, 0);
  // The folder and its files are the user's, all but the lock files root made.
  bool root_made_a_lock = false;
  ASSERT_EQ(lchown(dir_.path().c_str(), kNobody, kNobody), 0);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.path().extension() == ".lock") {
      root_made_a_lock = true;
      continue;
    }
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
  EXPECT_TRUE(root_made_a_lock);

  ToolRun user = RunToolAsOrdinaryUser({"-C", dir_.path(), "start", "demo", "--force"});
  EXPECT_EQ(user.exit_code, 0) << user.err;
  EXPECT_EQ(user.err.find("cannot take"), std::string::npos) << user.err;
  EXPECT_EQ(user.out, "started 'demo' on adapter vmt-none\n");
  EXPECT_EQ(Velmor({"stop", "demo"}).exit_code, 0);
}
#endif

#ifndef _WIN32
// A board that root runs in a folder a user shares is not absent for that user, who may not
// look into root's processes: the user's stop and rm fail and change nothing, ps shows it as
// another user's, and the user's start starts no second emulator on its files.
TEST_F(StartCommands, AnotherUsersRunningBoardIsNeitherAbsentNorStoppedNorStartedTwice) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  VELMOR_SKIP_UNLESS(geteuid() == 0, "root, to run a board that another user looks at");
  VELMOR_SKIP_UNLESS(access("/usr/bin/setpriv", X_OK) == 0, "setpriv (util-linux)");
  const unsigned kNobody = static_cast<unsigned>(kOrdinaryUserId);
  UseRunningStandIn();
  // The user's own folder with a board of the same name and program, which does not run.
  TempDir own;
  fs::copy(fs::u8path(dir_.path()), fs::u8path(own.path()), fs::copy_options::recursive);
  for (const std::string& folder : {dir_.path(), own.path()}) {
    ASSERT_EQ(lchown(folder.c_str(), kNobody, kNobody), 0);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
  }
  ASSERT_EQ(Velmor({"start", "demo", "--force"}).exit_code, 0);
  Json running = WaitForPs(1);
  ASSERT_EQ(running.size(), 1u);
  const Json pid = running[0]["pid"];
  EXPECT_EQ(running[0]["another_user"], false);
  const std::string before = Ini();
  auto as_user = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-C", dir_.path()});
    return RunToolAsOrdinaryUser(arguments);
  };

  ToolRun ps = as_user({"ps", "--json"});
  ASSERT_EQ(ps.exit_code, 0) << ps.err;
  EXPECT_EQ(Json::parse(ps.out),
            Json::array({{{"name", "demo"}, {"pid", pid}, {"another_user", true}}}));
  EXPECT_EQ(as_user({"ps"}).out, "demo\t" + pid.dump() + "\tanother user's (may be this board)\n");
  const std::string why = ": a board of another user may be running it (process " + pid.dump() +
                          " of another user runs the emulator program as 'demo'";
  const struct {
    std::vector<std::string> arguments;
    std::string says;
  } kRefused[] = {
      {{"stop", "demo"}, "velmor: 'demo' was not stopped" + why},
      {{"stop", "demo", "--discard"}, "velmor: 'demo' was not stopped" + why},
      {{"stop", "demo", "--json"}, "velmor: 'demo' was not stopped" + why},
      {{"rm", "demo"}, "velmor: 'demo' was not removed" + why},
      {{"rm", "demo", "--force"}, "velmor: 'demo' was not removed" + why},
      {{"start", "demo", "--force"}, "velmor: 'demo' not started" + why},
      {{"start", "demo"}, "velmor: 'demo' not started" + why},
  };
  for (const auto& refused : kRefused) {
    ToolRun run = as_user(refused.arguments);
    EXPECT_EQ(run.exit_code, 1) << refused.arguments[0] << run.err;
    EXPECT_EQ(run.out, "") << refused.arguments[0];
    EXPECT_NE(run.err.find(refused.says), std::string::npos) << run.err;
  }
  EXPECT_EQ(Ini(), before);
  // The folder's note names the process by its id and its start: a process that has the noted
  // id but started at another time (one that took the id over) is none of the board's.
  const std::string note = dir_.File(".velmor-demo.process");
  const std::string noted = ReadFileBytes(note);
  ASSERT_EQ(noted.rfind(pid.dump() + " ", 0), 0u) << noted;
  ASSERT_TRUE(WriteFileBytes(note, pid.dump() + " 1\n"));
  EXPECT_EQ(as_user({"ps", "--json"}).out, "[]\n");
  ASSERT_TRUE(WriteFileBytes(note, noted));
  EXPECT_EQ(Json::parse(as_user({"ps", "--json"}).out).size(), 1u);
  // Root's board is none of the user's own folder.
  ToolRun elsewhere = RunToolAsOrdinaryUser({"-C", own.path(), "stop", "demo"});
  EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.err;
  EXPECT_EQ(elsewhere.out, "'demo' is not running\n");
  EXPECT_EQ(RunToolAsOrdinaryUser({"-C", own.path(), "ps", "--json"}).out, "[]\n");
  // Root's board runs on alone.
  EXPECT_EQ(VelmorJson({"ps", "--json"}), running);
  EXPECT_EQ(Velmor({"stop", "demo"}).exit_code, 0);
  EXPECT_EQ(as_user({"ps", "--json"}).out, "[]\n");
  ToolRun none = as_user({"stop", "demo"});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, "'demo' is not running\n");
}
#endif

#ifdef VELMOR_WINDOW_PROGRAM
// Another program's window, open under the title the board's emulator would have, until the
// object ends.
class ForeignWindow {
 public:
  explicit ForeignWindow(const std::string& title) {
    process::ShellOpenHidden(VELMOR_WINDOW_PROGRAM,
                             process::QuoteArgument(title) + " " + window::kBehind + " " +
                                 process::QuoteArgument(folder_.File("ready.txt")) + " " +
                                 process::QuoteArgument(folder_.File("stop.txt")),
                             folder_.path());
    open_ = WaitForFile(folder_.File("ready.txt"), std::chrono::seconds(20));
  }
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;
  ~ForeignWindow() {
    WriteFileBytes(folder_.File("stop.txt"), "");
    if (open_)
      WaitForFile(folder_.File(std::string("ready.txt") + window::kDoneSuffix),
                  std::chrono::seconds(20));
    RemoveFolderWhenFree(folder_.path(), std::chrono::seconds(10));
  }
  bool open() const { return open_; }

 private:
  TempDir folder_;
  bool open_ = false;
};

TEST_F(StartCommands, AnotherProgramsWindowOfTheTitleIsNoStartedBoard) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  const char* display = std::getenv("DISPLAY");
  VELMOR_SKIP_UNLESS(display != nullptr && *display != '\0', "an X display (DISPLAY)");
  UseRunningStandIn();
  ForeignWindow window("QEMU (demo)");
  VELMOR_SKIP_UNLESS(window.open(), "a window of the window helper (an X display)");
  const std::string what =
      "an open window titled 'QEMU (demo)' was brought to the front; no emulator of this folder "
      "runs";
  ToolRun start = Velmor({"start", "demo", "--force"});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_EQ(start.out, "");
  EXPECT_NE(start.err.find("velmor: 'demo' not started: " + what), std::string::npos) << start.err;
  ToolRun json = Velmor({"start", "demo", "--force", "--json"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(Json::parse(json.out, nullptr, false),
            Json({{"name", "demo"}, {"pid", 0}, {"started", false}, {"window", "QEMU (demo)"}}))
      << json.out;
  EXPECT_EQ(VelmorJson({"ps", "--json"}), Json::array());
}
#endif

TEST_F(StartCommands, StopEndsAnEmulatorThatIgnoresTheRequestForcibly) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  UseRunningStandIn();
  SetIni("demo", "knlcmd", "stubborn");  // the stand-in then ignores the polite request
  ASSERT_EQ(Velmor({"start", "demo", "--force"}).exit_code, 0);
  ASSERT_EQ(WaitForPs(1).size(), 1u);
  ToolRun stop = Velmor({"stop", "demo"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_NE(stop.out.find("forcibly"), std::string::npos) << stop.out;
  EXPECT_EQ(VelmorJson({"ps", "--json"}), Json::array());
}

TEST_F(StartCommands, AFailedStartPrintsTheEmulatorsOwnWords) {
  const std::string words = "qemu-system-arm: could not load kernel 'board.bin'";
  ASSERT_FALSE(InstallChild(dir_.path(), "emu/qemu",
                            {"--err", words + "\\n", "--write", "emu/stderr.txt", words + "\\n",
                             "--exit", "1"})
                   .empty());
  SetIni("arm_qemu", "exec", ("emu/qemu" + ExecutableSuffix()).c_str());
  LeaveAdaptersAndImagesAlone();
  ToolRun start = Velmor({"start", "demo", "--force"});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_NE(start.err.find("velmor: 'demo' did not start; the emulator wrote:\n" + words + "\n"),
            std::string::npos)
      << start.err;
  ToolRun errors = Velmor({"errors", "demo"});
  EXPECT_EQ(errors.exit_code, 0);
  EXPECT_EQ(errors.out, words + "\n");
  EXPECT_EQ(VelmorJson({"errors", "demo", "--json"})["text"], words);

  // A program that cannot be started: the tool says so and why, and the last start's words
  // are no longer this start's.
  SetIni("arm_qemu", "exec", ("emu/missing" + ExecutableSuffix()).c_str());
  ToolRun missing = Velmor({"start", "demo", "--force"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("'demo' did not start: the emulator program 'emu/missing" +
                             ExecutableSuffix() + "' was found neither in the working directory"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.err.find(words), std::string::npos) << missing.err;
  EXPECT_EQ(Velmor({"errors", "demo"}).out, "");
}

#ifndef _WIN32
// A file without the permission to run it is named as such, not as missing.
TEST_F(StartCommands, AProgramWithoutThePermissionToRunIsNamedNotExecutable) {
  ASSERT_TRUE(WriteFileBytes(dir_.File("qemu-text"), "not a program\n"));
  SetIni("arm_qemu", "exec", "qemu-text");
  LeaveAdaptersAndImagesAlone();
  ToolRun start = Velmor({"start", "demo", "--force"});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_NE(start.err.find("'demo' did not start: the emulator program 'qemu-text' is not "
                           "executable"),
            std::string::npos)
      << start.err;
}
#endif

// What the start says it did, it did: each step is told after it, as the adapter and the files
// show it, and a step that did not happen is told as such, never as done.
struct ToldStep {
  const char* label;
  bool image_tool_makes_the_image;
  std::vector<std::string> told;      // each a part of standard error
  std::vector<std::string> not_told;  // none of these
};

void PrintTo(const ToldStep& step, std::ostream* out) { *out << step.label; }

class StartSteps : public StartCommands, public ::testing::WithParamInterface<ToldStep> {};

TEST_P(StartSteps, EachStepIsToldAsItTurnedOut) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  const ToldStep& step = GetParam();
  UseRunningStandIn();
  // An address to give to an adapter that is not there, and an image to make.
  SetIni("tap_default", "ip", "192.168.7.1");
  SetIni("demo", "sd_file", "demo-sd.img");
  std::vector<std::string> actions;
  if (step.image_tool_makes_the_image) actions = {"--write", "demo-sd.img", "image"};
  ASSERT_FALSE(InstallChild(dir_.path(), "imgtool", actions).empty());
  SetIni("qemu_img_tool", "tool", ("imgtool" + ExecutableSuffix()).c_str());
  ToolRun start = Velmor({"start", "demo", "--force"});
  ASSERT_EQ(start.exit_code, 0) << start.err;
  for (const std::string& told : step.told) {
    EXPECT_NE(start.err.find(told), std::string::npos) << told << " in:\n" << start.err;
  }
  for (const std::string& not_told : step.not_told) {
    EXPECT_EQ(start.err.find(not_told), std::string::npos) << not_told << " in:\n" << start.err;
  }
  Velmor({"stop", "demo"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartSteps,
    ::testing::Values(ToldStep{"ImageMade",
                               true,
                               {"Made the SD image 'demo-sd.img' (64 MB).",
                                "There is no TAP adapter 'vmt-none': no address was given to it."},
                               {"Gave the adapter", "Giving", "Making", "was not made"}},
                      ToldStep{"ImageNotMade",
                               false,
                               {"The SD image 'demo-sd.img' was not made: the image tool 'imgtool"},
                               {"Made the SD image", "Gave the adapter", "Giving", "Making"}}));

}  // namespace
}  // namespace velmor::test
