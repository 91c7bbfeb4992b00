// adapter_tools_test.cpp: the install, refresh and rename tools, played by the helper child:
// where they run, what they receive, and what becomes of "taplist.dat".
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "Velmor.h"
#include "tests/netadapter/adapter_test.h"
#include "tests/support/child/child_program.h"
#include "tests/support/test_env.h"

namespace velmor::netadapter {
namespace {

using test::ChildRun;
using test::FileExists;
using test::JoinFile;
using test::ReadChildRuns;
using test::SamePath;
using test::Slots;

// Runs the install, refresh and rename calls against a helper program in a "drv" folder and judges
// them by what that program recorded. A test installs the helper with Tool, names it in the
// settings, calls the library, then reads each run's executable, working directory and arguments
// from the runs file. If that file does not exist, nothing was started. For a refresh the helper
// also writes "taplist.dat", whose lines become slots before the library deletes it. The rename
// tests add a real TAP adapter, without which the tool is not reached.
class AdapterToolTest : public test::WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    drv_ = dir_.File("drv");
    // Tool installs into this folder, so it must exist before a test body begins.
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(drv_)));
    // Only the path is set here; the file appears with the first recorded run, so its absence can
    // stand for no run at all.
    runs_file_ = dir_.File("runs.txt");
  }

  // Puts the helper child into the "drv" folder as name, doing actions (after recording its
  // run), and returns the value "exec" names it by.
  std::string Tool(const std::string& name, std::vector<std::string> actions = {}) {
    // Recording is put in front so that a run is noted before any other action, such as a write or
    // a sleep, takes place.
    actions.insert(actions.begin(), {"--record", runs_file_});
    EXPECT_NE(test::InstallChild(drv_, name, actions), "");
    return name + test::ExecutableSuffix();
  }
  // The file name is relative, so the list lands in "drv" only if the tool was started with that
  // folder as its working directory. Line breaks in list_text are written as a backslash and an n.
  std::string RefreshTool(const std::string& list_text) {
    return Tool("refresh", {"--write", "taplist.dat", list_text});
  }

  // In the order of the runs, which the test that starts two different tools relies on.
  std::vector<ChildRun> Runs() const { return ReadChildRuns(runs_file_); }
  std::string ListFile() const { return JoinFile(drv_, "taplist.dat"); }

  // Compares with SamePath because one folder can be spelled in several ways, for instance when it
  // was reached through a relative path.
  void ExpectRanInDrv(const ChildRun& run, const std::string& exec) const {
    EXPECT_TRUE(SamePath(run.cwd, drv_)) << run.cwd;
    EXPECT_TRUE(SamePath(run.exe, JoinFile(drv_, exec))) << run.exe;
  }

  std::string drv_;
  std::string runs_file_;
};

TEST_F(AdapterToolTest, RefreshReadsTheNamesTheToolWroteAndDeletesTheList) {
  // The first line is cut at the bar, which leaves Tap0. The second loses the blanks and the tab
  // around it but keeps the blank between its words.
  const std::string exec = RefreshTool("Tap0|tap0901 9.0\\n  Second Tap \\t\\n");
  WriteIni("[tap_refresh]\nexec=" + exec + "\nparam=--list \"two words\"\n");

  EXPECT_EQ(RefreshTapNetWork(nullptr, 0, 260), 2u);
  // The call that only counts must delete the list too, or a later refresh could read old names.
  EXPECT_FALSE(FileExists(ListFile()));

  Slots slots(5, 32);
  EXPECT_EQ(RefreshTapNetWork(slots.data(), 5, 32), 2u);
  EXPECT_EQ(slots.Text(0), "Tap0");
  // Second Tap has 10 bytes, so the remaining 22 of the 32-byte slot must be NUL.
  EXPECT_EQ(slots.Raw(1), "Second Tap" + std::string(22, '\0'));
  for (unsigned i = 2; i < 5; ++i) EXPECT_TRUE(slots.Untouched(i));
  EXPECT_FALSE(FileExists(ListFile()));

  // Every call runs the tool, also one that only counts.
  const std::vector<ChildRun> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const ChildRun& run : runs) {
    ExpectRanInDrv(run, exec);
    // The quotes in param group its last two words, so the tool sees two arguments and no quote
    // characters.
    EXPECT_EQ(run.args, (std::vector<std::string>{"--list", "two words"}));
  }
}

TEST_F(AdapterToolTest, RefreshWithCapacityOneOfThreeLines) {
  // The list has the lines a, b|x and c; the last one counts although no line break ends it.
  WriteIni("[tap_refresh]\nexec=" + RefreshTool("a\\nb|x\\nc") + "\n");
  EXPECT_EQ(RefreshTapNetWork(nullptr, 0, 260), 3u);
  Slots slots(2, 16);
  // Three names are in the list, but with a buffer the result is the number of slots filled, here
  // 1.
  EXPECT_EQ(RefreshTapNetWork(slots.data(), 1, 16), 1u);
  EXPECT_EQ(slots.Text(0), "a");
  EXPECT_TRUE(slots.Untouched(1));
  EXPECT_FALSE(FileExists(ListFile()));
}

TEST_F(AdapterToolTest, RefreshCutsALongNameToItsSlot) {
  WriteIni("[tap_refresh]\nexec=" + RefreshTool("LongAdapterName\\n") + "\n");
  Slots slots(2, 8);
  EXPECT_EQ(RefreshTapNetWork(slots.data(), 2, 8), 1u);
  // In a slot of 8 bytes the name is cut to the 7 characters LongAda so that a NUL still fits. The
  // listing of real adapters differs: there a name as long as the stride fills its slot without a
  // NUL.
  EXPECT_EQ(slots.Raw(0), std::string("LongAda\0", 8));
  EXPECT_TRUE(slots.Untouched(1));
}

TEST_F(AdapterToolTest, ARefreshToolThatWritesNoListGivesZero) {
  // Without further actions the helper records its run and writes no list.
  WriteIni("[tap_refresh]\nexec=" + Tool("refresh") + "\n");
  Slots slots(2, 16);
  EXPECT_EQ(RefreshTapNetWork(slots.data(), 2, 16), 0u);
  EXPECT_EQ(RefreshTapNetWork(nullptr, 0, 16), 0u);
  EXPECT_TRUE(slots.Untouched(0));
  // Two recorded runs show that the zeros came from the absent list and not from a tool that did
  // not start.
  EXPECT_EQ(Runs().size(), 2u);
}

TEST_F(AdapterToolTest, ARefreshToolMissingFromDrvGivesZero) {
  // Here the tool itself is absent, so the start fails, whereas in the test above it runs and only
  // the list is lacking.
  WriteIni(std::string("[tap_refresh]\nexec=absent") + test::ExecutableSuffix() + "\n");
  Slots slots(2, 16);
  EXPECT_EQ(RefreshTapNetWork(slots.data(), 2, 16), 0u);
  EXPECT_EQ(RefreshTapNetWork(nullptr, 0, 16), 0u);
  EXPECT_TRUE(slots.Untouched(0));
  EXPECT_FALSE(FileExists(ListFile()));
}

TEST_F(AdapterToolTest, AMissingDrvFolderGivesZeroAndMakesNothing) {
  const std::string exec = std::string("tool") + test::ExecutableSuffix();
  WriteIni("[tap_refresh]\nexec=" + exec + "\n[tap_rename]\nexec=" + exec +
           "\n[tap_install]\nexec=" + exec + "\n");
  // SetUp made the folder and nothing in this test puts it back, so a "drv" found at the end would
  // have been made by the library.
  std::filesystem::remove_all(std::filesystem::u8path(drv_));
  Slots slots(1, 16);
  EXPECT_EQ(RefreshTapNetWork(slots.data(), 1, 16), 0u);
  EXPECT_EQ(RefreshTapNetWork(nullptr, 0, 16), 0u);
  InstallTapNetWork("tap_install");
  ReNameTapNetWork("Tap0", "Tap1");
  EXPECT_TRUE(slots.Untouched(0));
  EXPECT_FALSE(FileExists(drv_));
}

TEST_F(AdapterToolTest, RefreshStartsNoToolForSizesNegativeToTheHost) {
  WriteIni("[tap_refresh]\nexec=" + RefreshTool("a\\n") + "\n");
  Slots slots(1, 16);
  // The sizes count as signed for this check: -1 slots or a stride of -16 is refused before the
  // tool starts, so not even the runs file appears.
  EXPECT_EQ(RefreshTapNetWork(slots.data(), static_cast<unsigned>(-1), 16), 0u);
  EXPECT_EQ(RefreshTapNetWork(slots.data(), 1, static_cast<unsigned>(-16)), 0u);
  EXPECT_TRUE(slots.Untouched(0));
  EXPECT_FALSE(FileExists(runs_file_));
}

TEST_F(AdapterToolTest, InstallRunsTheToolInDrvAndWaitsForIt) {
  const std::string exec = Tool("install", {"--sleep", "200"});
  WriteIni("[tap_install_9]\nexec=" + exec + "\nparam=/S \"C:\\dir with space\\\"\n");
  InstallTapNetWork("tap_install_9");
  const std::vector<ChildRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  ExpectRanInDrv(runs[0], exec);
  // By the Windows command line rules a backslash before a quote makes that quote a plain
  // character. The second argument therefore ends in a quote, and its blanks do not split it.
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"/S", "C:\\dir with space\""}));
}

TEST_F(AdapterToolTest, InstallWithoutToolStartsNothing) {
  // The helper is present, but the section asked for has only param; the exec in the section
  // "other" must not be taken in its place.
  Tool("install");
  WriteIni("[tap_install_9]\nparam=/S\n[other]\nexec=install\n");
  InstallTapNetWork("tap_install_9");
  InstallTapNetWork("no_such_section");
  InstallTapNetWork(nullptr);
  EXPECT_FALSE(FileExists(runs_file_));
}

// The rename tool is started only for a TAP adapter's connection name, so these tests make one.
class RenameToolFixture : public AdapterToolTest {
 protected:
  // The base goes first because it makes the working folder and "drv"; the adapters follow only
  // once they are known to be available.
  void SetUp() override {
    AdapterToolTest::SetUp();
    const std::string reason = test::AdaptersUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    adapters_.emplace();
  }
  // Reverses SetUp, so the adapters go while the working folder still exists. After a skipped
  // SetUp the optional is empty and reset does nothing.
  void TearDown() override {
    adapters_.reset();
    AdapterToolTest::TearDown();
  }
  const test::TestAdapter& Tap(const std::string& suffix) {
    const test::TestAdapter* tap = adapters_->AddTap(adapters_->Name(suffix));
    if (tap == nullptr) throw std::runtime_error("no test adapter " + suffix);
    return *tap;
  }

 private:
  // Optional, so that building the set can wait until SetUp has checked that adapters can be made.
  std::optional<test::TestAdapters> adapters_;
};

struct RenameCase {
  const char* label;
  // Stands as it is behind "param=" in the settings; param_args holds the arguments it should
  // split into.
  const char* param;
  // The old name is a TAP adapter made with this suffix.
  const char* old_suffix;
  // Need not be a name that the system would accept, since the tool only records it and renames
  // nothing.
  const char* new_name;
  // What the tool receives before the two names.
  std::vector<std::string> param_args;
};

void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.label; }

class RenameToolTest : public RenameToolFixture,
                       public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameToolTest, ReceivesParamThenTheTwoNames) {
  const RenameCase& c = GetParam();
  // The suffix goes into a real connection name, so the case QuoteInName makes an adapter with a
  // quote in its name.
  const std::string old_name = Tap(c.old_suffix).connection_name;
  const std::string exec = Tool("rename");
  WriteIni("[tap_rename]\nexec=" + exec + "\nparam=" + c.param + "\n");
  ReNameTapNetWork(old_name.c_str(), c.new_name);
  const std::vector<ChildRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  ExpectRanInDrv(runs[0], exec);
  // For ParamFirst this gives four arguments: --rename, -v, the old name, and Local Area
  // Connection as a single one.
  std::vector<std::string> expected = c.param_args;
  expected.insert(expected.end(), {old_name, c.new_name});
  EXPECT_EQ(runs[0].args, expected);
}

// QuoteInName shows that quotes inside either name survive the command line, and EmptyNewName that
// an empty name still arrives as an argument instead of vanishing.
INSTANTIATE_TEST_SUITE_P(
    Names, RenameToolTest,
    ::testing::Values(
        RenameCase{"EmptyParam", "", "a", "Tap1", {}},
        RenameCase{"ParamFirst", "--rename -v", "a", "Local Area Connection", {"--rename", "-v"}},
        RenameCase{"QuoteInName", "", "q\"x", "c\" \"d", {}},
        RenameCase{"EmptyNewName", "", "a", "", {}}),
    [](const ::testing::TestParamInfo<RenameCase>& info) { return info.param.label; });

TEST_F(RenameToolFixture, RenameStartsNoToolForNamesItCannotUse) {
  const std::string tap = Tap("a").connection_name;
  WriteIni("[tap_rename]\nexec=" + Tool("rename") + "\n");
  // One character over the limit: 260 is refused, while the last call of this test shows that 259
  // is accepted.
  const std::string long_name(260, 'n');
  ReNameTapNetWork(nullptr, "Tap1");
  ReNameTapNetWork(tap.c_str(), nullptr);
  ReNameTapNetWork("", "Tap1");
  ReNameTapNetWork(long_name.c_str(), "Tap1");
  ReNameTapNetWork(tap.c_str(), long_name.c_str());
  // Not too long, but no TAP adapter carries it.
  ReNameTapNetWork(std::string(259, 'n').c_str(), "Tap1");
  EXPECT_FALSE(FileExists(runs_file_));
  // A usable old name and a new name of 259 characters start the tool. This single run also shows
  // that tool and settings were in order during the refusals above.
  ReNameTapNetWork(tap.c_str(), std::string(259, 'n').c_str());
  EXPECT_EQ(Runs().size(), 1u);
}

// The host's current directory for a test's length.
class CurrentDirectoryFor {
 public:
  // The old directory is saved before the change, so the destructor has a path to return to; a
  // directory that cannot be entered throws.
  explicit CurrentDirectoryFor(const std::filesystem::path& dir)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // Uses the overload with an error code, because an exception leaving a destructor would end the
  // program.
  ~CurrentDirectoryFor() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  // A copy would set the saved directory a second time when it is destroyed.
  CurrentDirectoryFor(const CurrentDirectoryFor&) = delete;
  CurrentDirectoryFor& operator=(const CurrentDirectoryFor&) = delete;

 private:
  std::filesystem::path saved_;
};

// A working directory given relative to the host's current one: each tool is found as Windows
// process creation finds it, against the host's current directory, and runs in "drv" (the
// refresh tool's output captured, the install tool waited for).
TEST_F(AdapterToolTest, ToolsAreFoundThroughARelativeWorkingDirectory) {
  const std::string refresh = RefreshTool("Tap0\\nTap1\\n");
  const std::string install = Tool("install");
  WriteIni("[tap_refresh]\nexec=" + refresh + "\n[tap_install]\nexec=" + install + "\n");
  const std::filesystem::path work = std::filesystem::u8path(dir_.path());
  // For a working folder /tmp/x the process moves to /tmp and the library is given only x. The
  // guard is a local variable, so the old directory is back before TearDown runs.
  CurrentDirectoryFor here(work.parent_path());
  SetCurrentWorkPath(work.filename().u8string().c_str());

  EXPECT_EQ(RefreshTapNetWork(nullptr, 0, 260), 2u);
  InstallTapNetWork("tap_install");
  const std::vector<ChildRun> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  ExpectRanInDrv(runs[0], refresh);
  ExpectRanInDrv(runs[1], install);
  EXPECT_FALSE(FileExists(ListFile()));
}

}  // namespace
}  // namespace velmor::netadapter
