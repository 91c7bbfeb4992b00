// process_runner_test.cpp: the four operations, run against the helper child on every build.
#include "process/process_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "process/command_line.h"
#include "tests/process/split_cases.h"
#include "tests/support/child/child_program.h"
#include "tests/support/child/child_protocol.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace velmor::process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using velmor::test::ChildRun;
using velmor::test::FileExists;
using velmor::test::ReadChildRuns;
using velmor::test::SamePath;
using velmor::test::TempDir;
using velmor::test::WaitForFile;
using velmor::test::WriteFileBytes;

// Generous bounds for the watch: a start under Wine alone takes up to about 150 ms.
constexpr milliseconds kSoonAfterTheEnd{900};
// The lower bound equals kSoonAfterTheEnd, so the two outcomes cannot overlap: an early end must
// be reported in under 900 ms, a full watch in no less.
constexpr milliseconds kWatchAtLeast{900};
constexpr milliseconds kWatchAtMost{5000};
// An upper limit for polling, not a delay: it bounds the wait for a file, for a recorded run and
// for the removal of the test's folder.
constexpr milliseconds kFileAppears{20000};

// Each value is quoted on its own, so blanks, quotes and empty values reach the child as one
// argument each.
std::string Params(std::initializer_list<std::string> values) {
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) text.push_back(' ');
    text += QuoteArgument(value);
  }
  return text;
}

// Uses the steady clock, so a change of the system time does not disturb the result, which is cut
// down to whole milliseconds.
milliseconds Elapsed(const std::function<void()>& action) {
  Clock::time_point start = Clock::now();
  action();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

std::string CurrentDirectory() { return fs::current_path().string(); }

// The Windows search path separates its entries with ";", Linux's with ":", and only the C
// runtime of each knows how to change the variable.
class ScopedPathPrefix {
 public:
  // Puts the folder in front of the search path, so its programs are found before others of the
  // same name. The variable belongs to the whole process: no other thread should use the
  // environment while this object lives.
  explicit ScopedPathPrefix(const std::string& folder) {
    const char* old = std::getenv("PATH");
    // Copied before the change, since the pointer from getenv may no longer be valid once the
    // variable is set. An unset PATH is kept as empty text.
    if (old != nullptr) old_ = old;
#if VELMOR_TEST_WINDOWS_BUILD
    Set(folder + ";" + old_);
#else
    Set(folder + ":" + old_);
#endif
  }
  ~ScopedPathPrefix() { Set(old_); }

 private:
  static void Set(const std::string& value) {
#if VELMOR_TEST_WINDOWS_BUILD
    std::string assignment = "PATH=" + value;
    _putenv(assignment.c_str());
#else
    // The 1 asks for overwriting; with 0 an existing PATH would stay as it is.
    setenv("PATH", value.c_str(), 1);
#endif
  }
  std::string old_;
};

// GoogleTest makes a new fixture for each test, so the folder and the record file in it belong to
// one test. Children started with RecordParams() leave their arguments, directory and program path
// in that file, and the test reads them back after the run.
class RunnerTest : public ::testing::Test {
 protected:
  // Programs that were not waited for may still be ending.
  void TearDown() override {
    EXPECT_TRUE(velmor::test::RemoveFolderWhenFree(dir_.path(), kFileAppears));
  }
  std::string RecordFile() const { return dir_.File("record.txt"); }
  std::string RecordParams() const { return Params({"--record", RecordFile()}); }
  // The one run recorded, or an empty one (with a failure) when there is not exactly one.
  ChildRun OnlyRun() const {
    std::vector<ChildRun> runs = ReadChildRuns(RecordFile());
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void; the
    // empty run lets the caller go on without reading past the end.
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? ChildRun() : runs.front();
  }

  TempDir dir_;
  std::string child_ = velmor::test::ChildProgramPath();
};

TEST_F(RunnerTest, CaptureTakesMegabytesWholeAndInOrder) {
  // 3,146,245 bytes, far more than a pipe usually holds: the capture has to read while the child
  // is still writing, or both would wait for each other.
  constexpr std::size_t kSize = 3 * 1024 * 1024 + 517;
  std::string output = "previous";
  RunCaptureOutput(child_, Params({"--stdout", std::to_string(kSize), "--err", "END"}), "", output);
  ASSERT_EQ(output.size(), kSize + 3);
  // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of text.
  EXPECT_TRUE(output == velmor::test::child::Pattern(0, kSize) + "END");
}

TEST_F(RunnerTest, CaptureJoinsOutputAndErrorInWriteOrder) {
  std::string output;
  // The order across the two streams can only be kept when both go into the same pipe; two pipes
  // read separately could not tell that B2 came before C3.
  RunCaptureOutput(child_, Params({"--out", "A1", "--err", "B2", "--out", "C3", "--err", "D4"}), "",
                   output);
  EXPECT_EQ(output, "A1B2C3D4");
}

TEST_F(RunnerTest, CaptureKeepsAPieceOnlyUpToItsFirstNul) {
  std::string output;
  // The child gets a backslash and a zero here and makes the NUL itself, since an argument cannot
  // contain one.
  RunCaptureOutput(child_, Params({"--out", "abc\\0def"}), "", output);
  EXPECT_EQ(output, "abc");
}

TEST_F(RunnerTest, CaptureOfASilentProgramEmptiesTheOutput) {
  // The old text must go because the program did start. A program that cannot start leaves it in
  // place, as the next test checks.
  std::string output = "previous";
  RunCaptureOutput(child_, Params({"--exit", "4"}), "", output);
  EXPECT_EQ(output, "");
}

// A program that cannot run, for each way of failing: nothing happens and nothing waits.
TEST_F(RunnerTest, ProgramsThatCannotStartChangeNothing) {
  // The folder and the text file carry the suffix of a program, so it is what they are, not their
  // names, that makes the start fail.
  std::string folder = dir_.File("folder" + velmor::test::ExecutableSuffix());
  fs::create_directory(fs::u8path(folder));
  std::string no_program = dir_.File("no_program" + velmor::test::ExecutableSuffix());
  ASSERT_TRUE(WriteFileBytes(no_program, "this is text, not a program\n"));
  for (const std::string& program :
       {dir_.File("missing" + velmor::test::ExecutableSuffix()), folder, no_program}) {
    SCOPED_TRACE(program);
    std::string output = "previous";
    RunCaptureOutput(program, RecordParams(), "", output);
    EXPECT_EQ(output, "previous");
    RunAndWait(program, RecordParams(), "");
    EXPECT_FALSE(FileExists(RecordFile()));
  }
  // The shell opens a folder or a text file with a viewer: only a missing program fails there.
  std::string missing = dir_.File("missing" + velmor::test::ExecutableSuffix());
  // Starts at a value the checks do not accept, so the 0 below must come from the call.
  // ShellStartWatched gives 0 for a failed start as well as for an early end.
  int result = -1;
  EXPECT_LT(Elapsed([&] { result = ShellStartWatched(missing, RecordParams(), dir_.path()); }),
            kSoonAfterTheEnd);
  EXPECT_EQ(result, 0);
  ShellOpenHidden(missing, RecordParams(), dir_.path());
  EXPECT_FALSE(FileExists(RecordFile()));
}

TEST_F(RunnerTest, ProgramPathWithBlanksIsStartedAsOneProgram) {
  // What a command line cut at the first blank would start instead.
  std::string decoy_marker = dir_.File("decoy_ran.txt");
  ASSERT_FALSE(
      velmor::test::InstallChild(dir_.path(), "a", {"--write", decoy_marker, "x"}).empty());
  // Cut at the blank, "a b/c d" would leave "a", which is the decoy installed above.
  std::string program = velmor::test::InstallChild(dir_.path(), "a b/c d");
  ASSERT_FALSE(program.empty());

  std::string output = "previous";
  RunCaptureOutput(program, RecordParams() + " " + Params({"--out", "ok"}), "", output);
  EXPECT_EQ(output, "ok");
  RunAndWait(program, RecordParams(), "");
  std::vector<ChildRun> runs = ReadChildRuns(RecordFile());
  ASSERT_EQ(runs.size(), 2u);
  for (const ChildRun& run : runs) EXPECT_TRUE(SamePath(run.exe, program)) << run.exe;
  EXPECT_FALSE(FileExists(decoy_marker));
}

TEST_F(RunnerTest, EmptyDirectoryMeansTheHostsCurrentDirectory) {
  // Both calls return only after their child has ended, so the four records stand in the order of
  // the calls and can be checked by index.
  std::string output;
  RunCaptureOutput(child_, RecordParams(), "", output);
  RunAndWait(child_, RecordParams(), "");
  RunCaptureOutput(child_, RecordParams(), dir_.path(), output);
  RunAndWait(child_, RecordParams(), dir_.path());
  std::vector<ChildRun> runs = ReadChildRuns(RecordFile());
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_TRUE(SamePath(runs[0].cwd, CurrentDirectory())) << runs[0].cwd;
  EXPECT_TRUE(SamePath(runs[1].cwd, CurrentDirectory())) << runs[1].cwd;
  EXPECT_TRUE(SamePath(runs[2].cwd, dir_.path())) << runs[2].cwd;
  EXPECT_TRUE(SamePath(runs[3].cwd, dir_.path())) << runs[3].cwd;
}

TEST_F(RunnerTest, EmptyParameterTextGivesNoArguments) {
  // The behaviour is installed with the program instead of being passed to it, so it can record
  // its run although the command line gives it no arguments.
  std::string tool = velmor::test::InstallChild(dir_.path(), "tool", {"--record", RecordFile()});
  ASSERT_FALSE(tool.empty());
  std::string output = "previous";
  RunCaptureOutput(tool, "", dir_.path(), output);
  EXPECT_EQ(output, "");
  RunAndWait(tool, "", dir_.path());
  std::vector<ChildRun> runs = ReadChildRuns(RecordFile());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].args.empty());
  EXPECT_TRUE(runs[1].args.empty());
}

TEST_F(RunnerTest, WaitReturnsOnlyAfterTheProgramHasEnded) {
  // The relative done.txt lands in the directory given. It is written only after the 300 ms, so a
  // call that returned early would find it missing.
  RunAndWait(child_, Params({"--sleep", "300", "--write", "done.txt", "x"}), dir_.path());
  EXPECT_TRUE(FileExists(dir_.File("done.txt")));
}

// Host threads capture at once: a long capture's child is started while short captures have
// their pipes open. Were a short capture's write end inherited by a long child, that short
// capture would wait for the long child, which ends only once it is released (or its bound
// runs out): so every short capture must return while all long children still wait.
TEST_F(RunnerTest, ConcurrentCapturesWaitOnlyForTheirOwnChild) {
  constexpr int kLong = 3;
  constexpr int kShort = 3;
  // Bounds the loop of each short thread, so the test comes to an end even if a long child never
  // starts.
  constexpr int kMostShortRuns = 200;
  const std::string release = dir_.File("release.txt");
  std::vector<std::string> started(kLong);
  std::vector<std::string> ended(kLong);
  std::vector<std::string> long_output(kLong, "previous");
  for (int i = 0; i < kLong; ++i) {
    started[i] = dir_.File("started" + std::to_string(i) + ".txt");
    ended[i] = dir_.File("ended" + std::to_string(i) + ".txt");
  }
  auto all_started = [&] {
    for (const std::string& file : started) {
      if (!FileExists(file)) return false;
    }
    return true;
  };

  std::atomic<int> short_runs{0};
  // Each thread writes only to the element with its own index, and the vectors are not resized
  // while threads run, so no lock is needed; the main thread reads them after the joins.
  std::vector<std::string> short_failures(kShort);
  std::vector<std::thread> shorts;
  for (int t = 0; t < kShort; ++t) {
    shorts.emplace_back([&, t] {
      const std::string expected = "short" + std::to_string(t);
      // Runs at least 5 captures, then goes on until all long children have reported their start,
      // but makes no more than 200. That keeps short pipes open while the long children are being
      // started.
      for (int run = 0; run < kMostShortRuns && (run < 5 || !all_started()); ++run) {
        std::string output;
        RunCaptureOutput(child_, Params({"--out", expected}), "", output);
        // Keeps only the first wrong output of this thread; it is reported from the main thread
        // after the join.
        if (output != expected && short_failures[t].empty()) short_failures[t] = output;
        ++short_runs;
      }
    });
  }
  // The long captures start while the short ones are running.
  while (short_runs.load() == 0) std::this_thread::sleep_for(milliseconds(5));
  // Reached once a short capture has finished. The index is captured by value, since the loop
  // changes it while the threads are running.
  std::vector<std::thread> longs;
  for (int i = 0; i < kLong; ++i) {
    longs.emplace_back([&, i] {
      RunCaptureOutput(child_,
                       Params({"--write", started[i], "x", "--wait-for", release, "20000",
                               "--write", ended[i], "x", "--out", "long"}),
                       "", long_output[i]);
    });
  }
  // The short threads are joined before the release file is written. Had one been held up by a
  // long child, that child must have run out its 20 seconds and written its ended file, which the
  // next loop looks for.
  for (std::thread& thread : shorts) thread.join();
  for (int i = 0; i < kLong; ++i) {
    EXPECT_FALSE(FileExists(ended[i])) << "a short capture waited for long child " << i;
  }
  ASSERT_TRUE(WriteFileBytes(release, "go"));
  // The long outputs may be read only after this join.
  for (std::thread& thread : longs) thread.join();
  for (int t = 0; t < kShort; ++t) EXPECT_EQ(short_failures[t], "") << "short capture " << t;
  for (int i = 0; i < kLong; ++i) {
    EXPECT_TRUE(FileExists(started[i]));
    EXPECT_EQ(long_output[i], "long");
  }
}

// The same parameter text gives the program the same arguments: on Windows the child's C
// runtime splits it, on Linux the runner does.
class ArgumentsTest : public RunnerTest, public ::testing::WithParamInterface<test::SplitCase> {};

TEST_P(ArgumentsTest, ProgramReceivesTheRuntimesSplit) {
  std::string output;
  // The text of the case is added as it stands, without QuoteArgument, because its splitting is
  // what is tested.
  RunCaptureOutput(child_, RecordParams() + " " + GetParam().text, "", output);
  // The child records its whole argument list, so the two arguments that ask for the recording
  // come first.
  std::vector<std::string> expected = {"--record", RecordFile()};
  expected.insert(expected.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_EQ(OnlyRun().args, expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, ArgumentsTest, ::testing::ValuesIn(test::SplitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunnerTest, QuotedValuesArriveUnchanged) {
  // The last entries would change if a shell or the runtime expanded wildcards or variables on the
  // way; they must arrive as written.
  std::vector<std::string> values = {
      "plain",  "",          "two words",     "tab\tin",      "new\nline", "v\vtab",
      "q\"mid", "\\\"",      "trail\\",       "C:\\my dir\\", "\"\"",      "'single q'",
      "*.txt",  "\"*.txt\"", "back\\\\slash", "%PATH% $HOME"};
  const char kAlphabet[] = {'a', ' ', '\t', '"', '\\', '\''};
  std::uint32_t state = 2024;
  for (int i = 0; i < 40; ++i) {
    std::string value;
    // Lengths run from 1 to 7 as i % 7 goes from 0 to 6; the empty value is covered by the fixed
    // list above. The fixed seed makes the values the same on every run.
    for (int length = 0; length < 1 + i % 7; ++length) {
      state = state * 1103515245u + 12345u;
      value.push_back(kAlphabet[(state >> 16) % sizeof kAlphabet]);
    }
    values.push_back(value);
  }
  std::string text = RecordParams();
  for (const std::string& value : values) text += " " + QuoteArgument(value);
  std::string output;
  RunCaptureOutput(child_, text, "", output);
  std::vector<std::string> expected = {"--record", RecordFile()};
  expected.insert(expected.end(), values.begin(), values.end());
  EXPECT_EQ(OnlyRun().args, expected);
}

TEST_F(RunnerTest, WatchReportsAnEarlyEndRightAfterIt) {
  // The relative record.txt is the file RecordFile() names only if the program runs in dir_. The
  // exit code 3 must not show in the result, which is 0 for any early end.
  std::string quick = velmor::test::InstallChild(
      dir_.path(), "quick", {"--record", "record.txt", "--sleep", "50", "--exit", "3"});
  ASSERT_FALSE(quick.empty());
  int result = -1;
  // Relative: found in the directory, which is also its working directory.
  milliseconds took = Elapsed([&] {
    result = ShellStartWatched("quick" + velmor::test::ExecutableSuffix(), "", dir_.path());
  });
  EXPECT_EQ(result, 0);
  EXPECT_LT(took, kSoonAfterTheEnd);
  EXPECT_TRUE(SamePath(OnlyRun().cwd, dir_.path()));
}

TEST_F(RunnerTest, WatchGivesOneAfterAboutASecondAndTheProgramRunsOn) {
  std::string started = dir_.File("started.txt");
  std::string stop = dir_.File("stop.txt");
  std::string done = dir_.File("done.txt");
  // The program waits for the stop file, so it surely outlasts the watch; the 60 seconds keep it
  // from staying for good if the test fails before writing that file.
  std::string runner = velmor::test::InstallChild(
      dir_.path(), "runner",
      {"--write", started, "x", "--wait-for", stop, "60000", "--write", done, "x"});
  ASSERT_FALSE(runner.empty());
  int result = -1;
  milliseconds took = Elapsed([&] { result = ShellStartWatched(runner, "", dir_.path()); });
  EXPECT_EQ(result, 1);
  EXPECT_GE(took, kWatchAtLeast);
  EXPECT_LT(took, kWatchAtMost);
  EXPECT_TRUE(WaitForFile(started, kFileAppears));
  // Still missing here and present after the stop file is written: the end of the watch did not
  // end the program.
  EXPECT_FALSE(FileExists(done));
  ASSERT_TRUE(WriteFileBytes(stop, "x"));
  EXPECT_TRUE(WaitForFile(done, kFileAppears));
}

TEST_F(RunnerTest, WatchFindsABareNameOnTheSearchPath) {
  std::string bin = dir_.File("bin");
  std::string tool =
      velmor::test::InstallChild(bin, "pathtool", {"--record", RecordFile(), "--exit", "0"});
  ASSERT_FALSE(tool.empty());
  std::string work = dir_.File("work");
  fs::create_directory(fs::u8path(work));
  {
    // The tool is in bin while the directory given is work, so only the search path can lead to
    // it. The block puts PATH back before the records are read.
    ScopedPathPrefix path(bin);
    // Returns after the tool's early end, so its run is already recorded when the second one
    // starts.
    EXPECT_EQ(ShellStartWatched("pathtool", "", work), 0);
    ShellOpenHidden("pathtool", "", work);
  }
  // The opened one is not waited for: it is given the time to record.
  std::vector<ChildRun> runs = velmor::test::WaitForRuns(RecordFile(), 2, kFileAppears);
  ASSERT_EQ(runs.size(), 2u);
  for (const ChildRun& run : runs) {
    EXPECT_TRUE(SamePath(run.exe, tool)) << run.exe;
    EXPECT_TRUE(SamePath(run.cwd, work)) << run.cwd;
  }
}

TEST_F(RunnerTest, OpenDoesNotWait) {
  // The sleep comes before the record, so a missing record right after the call shows that the
  // call did not wait the 3 seconds.
  std::string opener = velmor::test::InstallChild(dir_.path(), "opener",
                                                  {"--sleep", "3000", "--record", RecordFile()});
  ASSERT_FALSE(opener.empty());
  ShellOpenHidden(opener, "", std::nullopt);
  EXPECT_FALSE(FileExists(RecordFile()));
  // The result is not needed: OnlyRun() reads the file again and fails if no run was recorded in
  // time.
  velmor::test::WaitForRuns(RecordFile(), 1, kFileAppears);
  EXPECT_TRUE(SamePath(OnlyRun().cwd, CurrentDirectory()));
}

TEST_F(RunnerTest, OpenRunsInTheDirectoryGiven) {
  std::string opener =
      velmor::test::InstallChild(dir_.path(), "opener", {"--record", RecordFile()});
  ASSERT_FALSE(opener.empty());
  // The directory given differs from the host's own, which the previous test gets by passing none.
  ShellOpenHidden(opener, "", dir_.path());
  velmor::test::WaitForRuns(RecordFile(), 1, kFileAppears);
  EXPECT_TRUE(SamePath(OnlyRun().cwd, dir_.path()));
}

}  // namespace
}  // namespace velmor::process
