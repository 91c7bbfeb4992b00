// process_posix_test.cpp: what the Linux runner adds to the Windows behaviour: nothing of the
// host leaks into a child, no zombie is left, exec failures are reported, and a shell-started
// program's output lands in the files named for it, never through a link planted there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "process/command_line.h"
#include "process/process_runner.h"
#include "tests/support/child/child_program.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace velmor::process {
namespace {

using velmor::test::FileExists;
using velmor::test::InstallChild;
using velmor::test::ReadFileBytes;
using velmor::test::TempDir;
using velmor::test::WaitForFile;
using velmor::test::WriteFileBytes;

constexpr std::chrono::milliseconds kFileAppears{20000};

// Descriptor number to what it refers to, as the child listed them.
std::map<int, std::string> ReadDescriptors(const std::string& file) {
  std::map<int, std::string> descriptors;
  std::istringstream lines(ReadFileBytes(file));
  int fd;
  std::string target;
  while (lines >> fd >> target) descriptors[fd] = target;
  return descriptors;
}

// Every descriptor above 2 must be the one the child's own listing of /proc/self/fd used.
void ExpectOnlyStandardDescriptors(const std::map<int, std::string>& descriptors) {
  EXPECT_FALSE(descriptors.empty());
  for (const auto& [fd, target] : descriptors) {
    if (fd > 2) {
      EXPECT_EQ(target.rfind("/proc/", 0), 0u) << fd << " -> " << target;
    }
  }
}

// The host's child processes, from every thread's list in /proc.
std::vector<std::string> HostChildren() {
  std::vector<std::string> children;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::istringstream pids(ReadFileBytes((task.path() / "children").string()));
    std::string pid;
    while (pids >> pid) children.push_back(pid);
  }
  return children;
}

class PosixRunnerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(velmor::test::RemoveFolderWhenFree(dir_.path(), kFileAppears));
  }
  TempDir dir_;
  std::string child_ = velmor::test::ChildProgramPath();
};

TEST_F(PosixRunnerTest, ChildGetsOnlyItsStandardDescriptors) {
  // fopen leaves its descriptor inheritable: a careless spawn would pass it on.
  std::string held = dir_.File("held.txt");
  ASSERT_TRUE(WriteFileBytes(held, "x"));
  std::FILE* open_file = std::fopen(held.c_str(), "r");
  ASSERT_NE(open_file, nullptr);

  std::string output;
  RunCaptureOutput(child_, "--list-fds " + QuoteArgument(dir_.File("capture.txt")), "", output);
  RunAndWait(child_, "--list-fds " + QuoteArgument(dir_.File("wait.txt")), "");
  std::string tool = InstallChild(dir_.path(), "tool", {"--list-fds", dir_.File("shell.txt")});
  EXPECT_EQ(ShellStartWatched(tool, "", dir_.path(),
                              OutputFiles{dir_.File("stdout.txt"), dir_.File("stderr.txt")}),
            0);
  std::fclose(open_file);

  std::map<int, std::string> capture = ReadDescriptors(dir_.File("capture.txt"));
  ExpectOnlyStandardDescriptors(capture);
  EXPECT_EQ(capture[0], "/dev/null");
  EXPECT_EQ(capture[1].rfind("pipe:", 0), 0u) << capture[1];
  EXPECT_EQ(capture[2], capture[1]);
  ExpectOnlyStandardDescriptors(ReadDescriptors(dir_.File("wait.txt")));
  std::map<int, std::string> shell = ReadDescriptors(dir_.File("shell.txt"));
  ExpectOnlyStandardDescriptors(shell);
  EXPECT_EQ(shell[0], "/dev/null");
  EXPECT_TRUE(velmor::test::SamePath(shell[1], dir_.File("stdout.txt"))) << shell[1];
  EXPECT_TRUE(velmor::test::SamePath(shell[2], dir_.File("stderr.txt"))) << shell[2];
}

TEST_F(PosixRunnerTest, NoZombieIsLeftInTheHost) {
  std::string stop = dir_.File("stop.txt");
  std::string done = dir_.File("done.txt");
  std::string runner =
      InstallChild(dir_.path(), "runner", {"--wait-for", stop, "60000", "--write", done, "x"});
  std::string opened = dir_.File("opened.txt");
  std::string opener = InstallChild(dir_.path(), "opener", {"--write", opened, "x"});
  ASSERT_EQ(ShellStartWatched(runner, "", dir_.path()), 1);
  ShellOpenHidden(opener, "", std::nullopt);
  std::string output;
  RunCaptureOutput(child_, "", "", output);
  RunAndWait(child_, "", "");
  ASSERT_TRUE(WriteFileBytes(stop, "x"));
  ASSERT_TRUE(WaitForFile(done, kFileAppears));
  ASSERT_TRUE(WaitForFile(opened, kFileAppears));
  // The shell-started programs were never the host's children; the others have been reaped.
  EXPECT_TRUE(HostChildren().empty());
}

TEST_F(PosixRunnerTest, ExecutableFileThatCannotRunIsNotStarted) {
  std::string bad = dir_.File("bad_format");
  ASSERT_TRUE(WriteFileBytes(bad,
                             "\x7f"
                             "ELF but not really"));
  fs::permissions(bad, fs::perms::owner_all);
  std::string output = "previous";
  RunCaptureOutput(bad, "", "", output);
  EXPECT_EQ(output, "previous");
  EXPECT_EQ(ShellStartWatched(bad, "", dir_.path()), 0);
  // Unlike the Windows shell, which would show a folder, the Linux one starts only programs.
  EXPECT_EQ(ShellStartWatched(dir_.path(), "", dir_.path()), 0);
}

// As Windows process creation does, a relative program is taken against the host's current
// directory, never the directory the child runs in; a bare name that is not there is looked
// for on PATH only.
TEST_F(PosixRunnerTest, ProcessCreationFindsARelativeProgramAgainstTheHostsDirectory) {
  ASSERT_FALSE(InstallChild(dir_.path(), "tools/tool", {"--out", "tool ran"}).empty());
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::string output;
  RunCaptureOutput("tools/tool", "", dir_.File("tools"), output);
  EXPECT_EQ(output, "tool ran");
  output = "previous";
  RunCaptureOutput("tool", "", dir_.File("tools"), output);
  EXPECT_EQ(output, "previous");
  std::filesystem::current_path(dir_.File("tools"));
  output.clear();
  RunCaptureOutput("tool", "", dir_.path(), output);
  EXPECT_EQ(output, "tool ran");
  std::filesystem::current_path(saved);
}

TEST_F(PosixRunnerTest, ShellStartWritesTheOutputIntoTheFilesNamed) {
  const OutputFiles files{dir_.File("sub/stdout.txt"), dir_.File("sub/stderr.txt")};
  ASSERT_FALSE(
      InstallChild(dir_.path(), "sub/emu", {"--out", "OUT one", "--err", "ERR one"}).empty());
  EXPECT_EQ(ShellStartWatched("sub/emu", "", dir_.path(), files), 0);
  EXPECT_EQ(ReadFileBytes(*files.stdout_path), "OUT one");
  EXPECT_EQ(ReadFileBytes(*files.stderr_path), "ERR one");

  // Made anew at each start; a path written with "\" as in the catalog names the same file.
  ASSERT_FALSE(InstallChild(dir_.path(), "sub/emu", {"--out", "2", "--err", "3"}).empty());
  EXPECT_EQ(ShellStartWatched("sub\\emu", "", dir_.path(),
                              OutputFiles{dir_.File("sub\\stdout.txt"), *files.stderr_path}),
            0);
  EXPECT_EQ(ReadFileBytes(*files.stdout_path), "2");
  EXPECT_EQ(ReadFileBytes(*files.stderr_path), "3");

  // A program that cannot start leaves the last run's output for the start-error report.
  EXPECT_EQ(ShellStartWatched("sub/missing", "", dir_.path(), files), 0);
  EXPECT_EQ(ReadFileBytes(*files.stdout_path), "2");
  EXPECT_EQ(ReadFileBytes(*files.stderr_path), "3");

  // Without files the output goes nowhere, and nothing is made.
  ASSERT_FALSE(InstallChild(dir_.path(), "quiet/emu", {"--out", "lost", "--err", "lost"}).empty());
  EXPECT_EQ(ShellStartWatched("quiet/emu", "", dir_.path()), 0);
  EXPECT_FALSE(FileExists(dir_.File("quiet/stdout.txt")));
  EXPECT_FALSE(FileExists(dir_.File("quiet/stderr.txt")));
}

// Whoever may write the emulator's folder could plant a link where an output file goes, to
// have the emulator's output overwrite a file of the host's user.
TEST_F(PosixRunnerTest, PlantedLinksAreReplacedByRegularFiles) {
  const std::string victim = dir_.File("victim.txt");
  const std::string hard_victim = dir_.File("hard_victim.txt");
  ASSERT_TRUE(WriteFileBytes(victim, "keep"));
  ASSERT_TRUE(WriteFileBytes(hard_victim, "keep too"));
  const OutputFiles files{dir_.File("emu/stdout.txt"), dir_.File("emu/stderr.txt")};
  ASSERT_FALSE(InstallChild(dir_.path(), "emu/emu", {"--out", "OUT", "--err", "ERR"}).empty());
  fs::create_symlink(victim, *files.stdout_path);
  fs::create_hard_link(hard_victim, *files.stderr_path);

  EXPECT_EQ(ShellStartWatched("emu/emu", "", dir_.path(), files), 0);
  EXPECT_EQ(ReadFileBytes(victim), "keep");
  EXPECT_EQ(ReadFileBytes(hard_victim), "keep too");
  EXPECT_FALSE(fs::is_symlink(*files.stdout_path));
  EXPECT_EQ(ReadFileBytes(*files.stdout_path), "OUT");
  EXPECT_EQ(ReadFileBytes(*files.stderr_path), "ERR");

  // Where no regular file can be made (a folder stands there), that output is discarded.
  const OutputFiles blocked{dir_.File("emu/out_folder"), *files.stderr_path};
  fs::create_directory(*blocked.stdout_path);
  EXPECT_EQ(ShellStartWatched("emu/emu", "", dir_.path(), blocked), 0);
  EXPECT_TRUE(fs::is_directory(*blocked.stdout_path));
  EXPECT_EQ(ReadFileBytes(*blocked.stderr_path), "ERR");
}

}  // namespace
}  // namespace velmor::process
