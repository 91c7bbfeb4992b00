// process_posix_test.cpp: what the Linux runner adds to the Windows behaviour: nothing of the
// host leaks into a child, no zombie is left, exec failures are reported, and a shell-started
// program's output lands beside it.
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
  EXPECT_EQ(ShellStartWatched(tool, "", dir_.path()), 0);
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

TEST_F(PosixRunnerTest, ShellStartWritesTheProgramsOutputBesideIt) {
  std::string out = dir_.File("sub/stdout.txt");
  std::string err = dir_.File("sub/stderr.txt");
  ASSERT_FALSE(
      InstallChild(dir_.path(), "sub/emu", {"--out", "OUT one", "--err", "ERR one"}).empty());
  EXPECT_EQ(ShellStartWatched("sub/emu", "", dir_.path()), 0);
  EXPECT_EQ(ReadFileBytes(out), "OUT one");
  EXPECT_EQ(ReadFileBytes(err), "ERR one");

  // Made anew at each start; a path written with "\" as in the catalog names the same folder.
  ASSERT_FALSE(InstallChild(dir_.path(), "sub/emu", {"--out", "2", "--err", "3"}).empty());
  EXPECT_EQ(ShellStartWatched("sub\\emu", "", dir_.path()), 0);
  EXPECT_EQ(ReadFileBytes(out), "2");
  EXPECT_EQ(ReadFileBytes(err), "3");

  // A program that cannot start leaves the last run's output for the start-error report.
  EXPECT_EQ(ShellStartWatched("sub/missing", "", dir_.path()), 0);
  EXPECT_EQ(ReadFileBytes(out), "2");
  EXPECT_EQ(ReadFileBytes(err), "3");
}

}  // namespace
}  // namespace velmor::process
