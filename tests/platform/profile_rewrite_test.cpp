// profile_rewrite_test.cpp: how the Linux store puts a file in place when things go wrong:
// failing system calls, lock files it cannot use, files of other users, no working flock.
#include "platform/posix/profile_rewrite.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Velmor.h"
#include "platform/posix/profile_store.h"
#include "platform/profile.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using platform::ProfileWriteBatch;
using platform::ProfileWriteString;
namespace rewrite = platform::rewrite;

constexpr char kCatalog[] =
    "[arch]\r\na=arm\r\n[arm_target]\r\nt=vexpress-a9\r\n[board]\r\narch=arm\r\nmemsz=64\r\n";

// ---------------------------------------------------------------- injected failures

// Which call fails, for which path, and how. A path of "" matches every path.
struct Failure {
  std::string call;
  std::string path;
  int error = 0;
  // open only: fail only when the flags ask for writing.
  bool writing_only = false;
};
Failure injected;
std::atomic<int> flock_calls{0};

bool Hits(const char* call, const char* path) {
  return injected.call == call && (injected.path.empty() || (path && injected.path == path));
}

int FailingStat(const char* path, struct stat* state) {
  if (Hits("stat", path)) return errno = injected.error, -1;
  return rewrite::RealFileCalls().stat(path, state);
}
int FailingLstat(const char* path, struct stat* state) {
  if (Hits("lstat", path)) return errno = injected.error, -1;
  return rewrite::RealFileCalls().lstat(path, state);
}
int FailingOpen(const char* path, int flags, mode_t mode) {
  if (Hits("open", path) && (!injected.writing_only || (flags & O_ACCMODE) != O_RDONLY)) {
    return errno = injected.error, -1;
  }
  return rewrite::RealFileCalls().open(path, flags, mode);
}
int FailingFlock(int fd, int operation) {
  ++flock_calls;
  if (Hits("flock", nullptr)) return errno = injected.error, -1;
  return rewrite::RealFileCalls().flock(fd, operation);
}
ssize_t FailingWrite(int fd, const void* data, std::size_t size) {
  if (Hits("write", nullptr)) return errno = injected.error, -1;
  return rewrite::RealFileCalls().write(fd, data, size);
}
int FailingFsync(int fd) {
  if (Hits("fsync", nullptr)) return errno = injected.error, -1;
  return rewrite::RealFileCalls().fsync(fd);
}
int FailingFchmod(int fd, mode_t mode) {
  if (Hits("fchmod", nullptr)) return errno = injected.error, -1;
  return rewrite::RealFileCalls().fchmod(fd, mode);
}
int FailingRename(const char* from, const char* to) {
  if (Hits("rename", nullptr)) return errno = injected.error, -1;
  return rewrite::RealFileCalls().rename(from, to);
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Get(const std::string& path, const char* section, const char* key) {
  char buffer[256];
  platform::ProfileGetString(section, key, "DEF", buffer, sizeof buffer, path.c_str());
  return buffer;
}

// A folder with a catalog; the store's calls are the failing ones (which fail nothing until a
// test says so), and every test leaves the real calls and times behind.
class ProfileRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFileBytes(Path(), kCatalog));
    rewrite::SystemCalls& calls = rewrite::FileCalls();
    calls.stat = FailingStat;
    calls.lstat = FailingLstat;
    calls.open = FailingOpen;
    calls.flock = FailingFlock;
    calls.write = FailingWrite;
    calls.fsync = FailingFsync;
    calls.fchmod = FailingFchmod;
    calls.rename = FailingRename;
    platform::DefaultProfileStore().Flush();
  }
  void TearDown() override {
    injected = Failure();
    rewrite::FileCalls() = rewrite::RealFileCalls();
    rewrite::LockTimes() = rewrite::DefaultLockTimes();
    platform::DefaultProfileStore().Flush();
    SetCurrentWorkPath(nullptr);
  }
  std::string Path() const { return dir_.File("Emulator.ini"); }
  std::string LockPath() const { return dir_.File(".Emulator.ini.velmor-lock"); }
  std::string ExclusiveLockPath() const { return dir_.File(".Emulator.ini.velmor-xlock"); }
  TempDir dir_;
};

struct StatCase {
  const char* label;
  const char* call;
  int error;
  bool read_fails;  // lstat is the write's look at the path only
};
void PrintTo(const StatCase& c, std::ostream* out) { *out << c.label; }

class FileThatCannotBeLookedAt : public ProfileRewriteTest,
                                 public ::testing::WithParamInterface<StatCase> {};

// Only "does not exist" makes a file new. Any other failure to look at it reads as a missing
// file, but never leads to a write: a save would otherwise replace the catalog with one record.
TEST_P(FileThatCannotBeLookedAt, ReadsAsMissingAndIsNeverWritten) {
  injected = {GetParam().call, Path(), GetParam().error};
  if (GetParam().read_fails) {
    EXPECT_EQ(Get(Path(), "board", "memsz"), "DEF");
  }
  EXPECT_FALSE(ProfileWriteString("board", "memsz", "128", Path().c_str()));
  EXPECT_FALSE(ProfileWriteBatch({{"new", "k", "v"}, {"board", std::nullopt, std::nullopt}},
                                 Path().c_str()));
  SetCurrentWorkPath(dir_.path().c_str());
  EmulatorOptions record = {};
  std::strcpy(record.name, "fresh");
  std::strcpy(record.arch, "arm");
  SaveEmulatorOptions(&record);

  injected = Failure();
  EXPECT_EQ(ReadFileBytes(Path()), kCatalog);
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});
  EXPECT_EQ(Get(Path(), "board", "memsz"), "64");
}

INSTANTIATE_TEST_SUITE_P(Errors, FileThatCannotBeLookedAt,
                         ::testing::Values(StatCase{"StatEIO", "stat", EIO, true},
                                           StatCase{"StatEACCES", "stat", EACCES, true},
                                           StatCase{"StatELOOP", "stat", ELOOP, true},
                                           StatCase{"StatEOVERFLOW", "stat", EOVERFLOW, true},
                                           StatCase{"LstatEIO", "lstat", EIO, false},
                                           StatCase{"LstatEACCES", "lstat", EACCES, false},
                                           StatCase{"OpenEIO", "open", EIO, true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct BrokenStepCase {
  const char* label;
  const char* call;
  int error;
};
void PrintTo(const BrokenStepCase& c, std::ostream* out) { *out << c.label; }

class RewriteStepFails : public ProfileRewriteTest,
                         public ::testing::WithParamInterface<BrokenStepCase> {};

// A rewrite that fails on the way reports it, leaves the old file, and leaves no temporary file.
TEST_P(RewriteStepFails, LeavesTheOldFileAndNothingBeside) {
  injected = {GetParam().call, "", GetParam().error};
  EXPECT_FALSE(ProfileWriteString("board", "memsz", "128", Path().c_str()));
  injected = Failure();
  EXPECT_EQ(ReadFileBytes(Path()), kCatalog);
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});
}

INSTANTIATE_TEST_SUITE_P(Steps, RewriteStepFails,
                         ::testing::Values(BrokenStepCase{"Write", "write", ENOSPC},
                                           BrokenStepCase{"Fsync", "fsync", EIO},
                                           BrokenStepCase{"Fchmod", "fchmod", EPERM},
                                           BrokenStepCase{"Rename", "rename", EXDEV}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- the lock files

struct LockFileCase {
  const char* label;
  bool writing_only;  // true: the lock file can be read, not written (another user's, 0644)
};
void PrintTo(const LockFileCase& c, std::ostream* out) { *out << c.label; }

class LockFileOfAnotherUser : public ProfileRewriteTest,
                              public ::testing::WithParamInterface<LockFileCase> {};

// flock needs only a read-only descriptor; a lock file that cannot even be opened does not
// drop the save either.
TEST_P(LockFileOfAnotherUser, DoesNotStopTheSave) {
  injected = {"open", LockPath(), EACCES, GetParam().writing_only};
  flock_calls = 0;
  ASSERT_TRUE(ProfileWriteString("board", "memsz", "128", Path().c_str()));
  // A lock file that can be read is locked, one that cannot is done without.
  EXPECT_EQ(flock_calls > 0, GetParam().writing_only);
  injected = Failure();
  EXPECT_EQ(Get(Path(), "board", "memsz"), "128");
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockFileOfAnotherUser,
                         ::testing::Values(LockFileCase{"Readable", true},
                                           LockFileCase{"Unreadable", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Without working flock the writers are still kept apart (by the exclusive lock file) and never
// share a temporary file: no save that returned is lost and a reader never meets an empty file.
TEST_F(ProfileRewriteTest, WithoutFlockConcurrentWritersLoseNothing) {
  injected = {"flock", "", ENOLCK};
  constexpr int kThreads = 4;
  constexpr int kWrites = 30;
  std::atomic<bool> reading{true};
  std::atomic<int> failed_writes{0};
  std::atomic<int> empty_reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
        if (!ProfileWriteString("s", key.c_str(), "1", Path().c_str())) ++failed_writes;
      }
    });
  }
  std::thread reader([&] {
    while (reading) {
      if (ReadFileBytes(Path()).empty()) ++empty_reads;
    }
  });
  for (std::thread& thread : threads) thread.join();
  reading = false;
  reader.join();
  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(empty_reads, 0);
  injected = Failure();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWrites; ++i) {
      std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(Get(Path(), "s", key.c_str()), "1") << key;
    }
  }
  EXPECT_EQ(Get(Path(), "board", "memsz"), "64");
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});
}

// An exclusive lock file that a dead writer left is taken over once it has stayed unchanged
// for the stale time; one that is held for longer than the wait fails the save, file untouched.
TEST_F(ProfileRewriteTest, WithoutFlockALeftLockIsTakenOverAndALiveOneWaitedForWithABound) {
  injected = {"flock", "", ENOLCK};
  ASSERT_TRUE(WriteFileBytes(ExclusiveLockPath(), ""));
  rewrite::LockTimes() = {5'000'000'000, 100'000'000, 1'000'000};
  EXPECT_TRUE(ProfileWriteString("board", "memsz", "128", Path().c_str()));
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});

  ASSERT_TRUE(WriteFileBytes(ExclusiveLockPath(), ""));
  rewrite::LockTimes() = {100'000'000, 60'000'000'000, 1'000'000};
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ProfileWriteString("board", "memsz", "256", Path().c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  injected = Failure();
  EXPECT_EQ(Get(Path(), "board", "memsz"), "128");
  EXPECT_TRUE(FileExists(ExclusiveLockPath()));  // still the other writer's
}

// ---------------------------------------------------------------- files of other users

constexpr uid_t kOwner = 61001;
constexpr uid_t kWriter = 61002;
constexpr gid_t kSharedGroup = 61010;
constexpr gid_t kWriterGroup = 61011;

// Runs body as uid with primary group gid and the supplementary groups in a forked child;
// its exit code (0 when body returned true), or -1.
int RunAs(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    platform::DefaultProfileStore().Flush();
    if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      _exit(3);
    }
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 || std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// A file without any write permission bit is read-only to every writer: also to root, whom the
// permission check alone lets through (as Windows' read-only attribute stops every writer).
TEST_F(ProfileRewriteTest, FileWithoutWriteBitsIsNeverRewritten) {
  for (mode_t mode : {0444, 0400, 0550}) {
    ASSERT_EQ(chmod(Path().c_str(), mode), 0);
    EXPECT_FALSE(ProfileWriteString("board", "memsz", "999", Path().c_str())) << mode;
    EXPECT_FALSE(ProfileWriteBatch({{"board", std::string("memsz"), std::string("999")},
                                    {"board", std::nullopt, std::nullopt}},
                                   Path().c_str()))
        << mode;
    EXPECT_EQ(ReadFileBytes(Path()), kCatalog) << mode;
    EXPECT_EQ(StatOf(Path()).st_mode & 07777, mode);
  }
  // One write bit, whoever's, makes it writable again to those it lets in.
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  EXPECT_TRUE(ProfileWriteString("board", "memsz", "999", Path().c_str()));
}

class ProfileOwnershipTest : public ProfileRewriteTest {
 protected:
  void SetUp() override {
    VELMOR_SKIP_UNLESS(geteuid() == 0, "needs root, to make files of other users");
    ProfileRewriteTest::SetUp();
    // The other users must reach the folder; the folder above it is the system's temporary one.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  }
  // Saves as the writer (in the shared group); true when the save reported success.
  bool SaveAsWriter(const char* value) {
    std::string path = Path();
    int code = RunAs(kWriter, kWriterGroup, {kWriterGroup, kSharedGroup},
                     [&] { return ProfileWriteString("board", "memsz", value, path.c_str()); });
    EXPECT_NE(code, 3) << "could not become the writer";
    return code == 0;
  }
};

// A group member who is not the owner saves a group-writable file: owner, group and mode stay,
// so the owner can still write it (the file is rewritten in place).
TEST_F(ProfileOwnershipTest, SaveByAGroupMemberKeepsOwnerGroupAndMode) {
  ASSERT_EQ(chown(Path().c_str(), kOwner, kSharedGroup), 0);
  ASSERT_EQ(chmod(Path().c_str(), 0664), 0);
  struct stat before = StatOf(Path());
  ASSERT_TRUE(SaveAsWriter("128"));
  struct stat after = StatOf(Path());
  EXPECT_EQ(after.st_uid, kOwner);
  EXPECT_EQ(after.st_gid, kSharedGroup);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Get(Path(), "board", "memsz"), "128");
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});
}

// Root keeps owner and group by giving them to the new file, which still goes in by a rename.
TEST_F(ProfileOwnershipTest, SaveByRootKeepsOwnerAndGroupAndStaysAtomic) {
  ASSERT_EQ(chown(Path().c_str(), kOwner, kSharedGroup), 0);
  ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
  struct stat before = StatOf(Path());
  ASSERT_TRUE(ProfileWriteString("board", "memsz", "128", Path().c_str()));
  struct stat after = StatOf(Path());
  EXPECT_EQ(after.st_uid, kOwner);
  EXPECT_EQ(after.st_gid, kSharedGroup);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);
}

// A writable file in a folder that takes no new file is saved, in place, as on Windows.
TEST_F(ProfileOwnershipTest, WritableFileInAReadOnlyFolderIsSaved) {
  ASSERT_EQ(chown(Path().c_str(), kWriter, kWriterGroup), 0);
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_TRUE(SaveAsWriter("128"));
  EXPECT_EQ(Get(Path(), "board", "memsz"), "128");
  EXPECT_EQ(StatOf(Path()).st_uid, kWriter);
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});
}

// The lock file that another user's save left behind (0644, not writable to this writer).
TEST_F(ProfileOwnershipTest, LockFileLeftByAnotherUserServesTheNextSave) {
  ASSERT_EQ(chown(Path().c_str(), kWriter, kWriterGroup), 0);
  int fd = open(LockPath().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(chmod(LockPath().c_str(), 0644), 0);
  ASSERT_TRUE(SaveAsWriter("128"));
  EXPECT_EQ(Get(Path(), "board", "memsz"), "128");
  ASSERT_TRUE(SaveAsWriter("256"));
  EXPECT_EQ(Get(Path(), "board", "memsz"), "256");
}

}  // namespace
}  // namespace velmor::test
