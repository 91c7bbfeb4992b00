// running_emulator_posix_test.cpp: an emulator found, then gone, its process id handed to an
// unrelated process before the stop: the stop must not reach that process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/running_emulator.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

constexpr char kNextPidFile[] = "/proc/sys/kernel/ns_last_pid";

// A child that waits until killed: the stand-in emulator runs "/bin/sh -c 'read x' -name NAME"
// in directory, blocked on a pipe; the bystander only pauses.
class Child {
 public:
  static Child Emulator(const std::string& directory, const std::string& name,
                        const std::string& program = "/bin/sh") {
    int fds[2];
    if (pipe(fds) != 0) return Child(-1, -1);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      if (chdir(directory.c_str()) == 0) {
        execl(program.c_str(), "sh", "-c", "read x", "-name", name.c_str(),
              static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(fds[0]);
    return Child(pid, fds[1]);
  }
  static Child Bystander() {
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) pause();
    }
    return Child(pid, -1);
  }
  Child(Child&& other) noexcept : pid_(other.pid_), stdin_(other.stdin_) {
    other.pid_ = -1;
    other.stdin_ = -1;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { End(); }

  pid_t pid() const { return pid_; }
  // Still running, not ended by any signal.
  bool Alive() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  void End() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  Child(pid_t pid, int in) : pid_(pid), stdin_(in) {}
  pid_t pid_;
  int stdin_;
};

// Waits until the emulator's /proc entry shows the shell in its folder (after the exec).
std::vector<platform::RunningEmulator> FindWithin(const platform::EmulatorIdentity& identity,
                                                  std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::vector<platform::RunningEmulator> found;
  while ((found = platform::FindRunningEmulators(identity)).empty() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return found;
}

bool CanChooseNextPid() { return geteuid() == 0 && access(kNextPidFile, W_OK) == 0; }

TEST(RunningEmulatorPosix, StopNeverReachesAProcessThatTookOverTheId) {
  VELMOR_SKIP_UNLESS(CanChooseNextPid(),
                     std::string("root and a writable ") + kNextPidFile + " to reuse a process id");
  TempDir dir;
  platform::EmulatorIdentity identity{dir.path(), "/bin/sh", "reuse-" + std::to_string(getpid()),
                                      "", ""};
  // Other processes of the machine may take the id first; then the round is tried again.
  for (int round = 0; round < 20; ++round) {
    Child emulator = Child::Emulator(dir.path(), identity.name);
    ASSERT_GT(emulator.pid(), 0);
    std::vector<platform::RunningEmulator> found = FindWithin(identity, std::chrono::seconds(10));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].pid, static_cast<std::uint64_t>(emulator.pid()));
    pid_t id = emulator.pid();
    emulator.End();
    {
      std::ofstream next(kNextPidFile);
      next << id - 1;
    }
    Child bystander = Child::Bystander();
    ASSERT_GT(bystander.pid(), 0);
    if (bystander.pid() != id) continue;
    EXPECT_EQ(platform::StopRunningEmulator(found[0], std::chrono::milliseconds(200)),
              platform::StopOutcome::kEnded);
    EXPECT_TRUE(bystander.Alive())
        << "the stop signalled process " << id << ", which is no longer the emulator";
    // And the id is not taken for the emulator by a new search either.
    EXPECT_TRUE(platform::FindRunningEmulators(identity).empty());
    return;
  }
  GTEST_SKIP() << "other processes took the reused id in every round";
}

TEST(RunningEmulatorPosix, FoundByFolderProgramAndName) {
  TempDir dir;
  TempDir other;
  std::string name = "found-" + std::to_string(getpid());
  Child emulator = Child::Emulator(dir.path(), name);
  Child elsewhere = Child::Emulator(other.path(), name);
  Child renamed = Child::Emulator(dir.path(), name + "x");
  platform::EmulatorIdentity identity{dir.path(), "/bin/sh", name, "", ""};
  std::vector<platform::RunningEmulator> found = FindWithin(identity, std::chrono::seconds(10));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, static_cast<std::uint64_t>(emulator.pid()));
  EXPECT_EQ(platform::StopRunningEmulator(found[0], std::chrono::seconds(5)),
            platform::StopOutcome::kEnded);
  EXPECT_FALSE(emulator.Alive());
  EXPECT_TRUE(elsewhere.Alive());
  EXPECT_TRUE(renamed.Alive());
}

// A package upgrade replaces the program file in place (a new file renamed over the old one):
// the emulator started before runs on from the old file, which the kernel shows "(deleted)" at
// the same path. It is still the configuration's emulator; a process of another program is not.
TEST(RunningEmulatorPosix, FoundAfterItsProgramWasReplacedInPlace) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string program = dir.File("qemu");
  fs::copy_file(fs::canonical("/bin/sh"), program);
  fs::permissions(program, fs::perms::owner_all);
  std::string name = "upgraded-" + std::to_string(getpid());
  Child emulator = Child::Emulator(dir.path(), name, program);
  Child other = Child::Emulator(dir.path(), name);
  platform::EmulatorIdentity identity{dir.path(), "qemu", name, "", ""};
  ASSERT_EQ(FindWithin(identity, std::chrono::seconds(10)).size(), 1u);

  fs::copy_file(program, program + ".new");
  fs::rename(program + ".new", program);
  std::vector<platform::RunningEmulator> found = platform::FindRunningEmulators(identity);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, static_cast<std::uint64_t>(emulator.pid()));
  EXPECT_EQ(platform::StopRunningEmulator(found[0], std::chrono::seconds(5)),
            platform::StopOutcome::kEnded);
  EXPECT_FALSE(emulator.Alive());
  EXPECT_TRUE(other.Alive());
}

}  // namespace
}  // namespace velmor::test
