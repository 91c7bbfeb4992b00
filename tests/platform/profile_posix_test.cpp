// profile_posix_test.cpp: the Linux store beyond Windows: atomicity, lock, cache, text core.
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/ini.h"
#include "platform/posix/profile_ini.h"
#include "platform/posix/profile_store.h"
#include "platform/profile.h"
#include "tests/platform/profile_corpus.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::ProfileGetString;
using platform::ProfileStore;
using platform::ProfileWrite;
using platform::ProfileWriteBatch;
using platform::ProfileWriteString;

std::string Get(const std::string& path, const char* section, const char* key,
                ProfileStore* store = &platform::DefaultProfileStore()) {
  char buffer[256];
  store->GetString(section, key, "DEF", buffer, sizeof buffer, path.c_str());
  return buffer;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits for a child with a bound; kills it when the bound passes.
int WaitChild(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Runs body in a forked child and returns the child's pid; the child exits 0 when body returns
// true.
pid_t Spawn(const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  return pid;
}

// A settled file: its last change lies far enough back for the cache to trust its times.
class ShiftedClock {
 public:
  ProfileStore::Clock clock() {
    return [this] {
      struct timespec now {};
      clock_gettime(CLOCK_REALTIME, &now);
      return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + shift_.load();
    };
  }
  void Shift(std::chrono::seconds by) { shift_ += std::chrono::nanoseconds(by).count(); }

 private:
  std::atomic<std::int64_t> shift_{0};
};

// Rewrites the file in place with bytes of the same length and puts the old modification time
// back, so that only the change time tells; returns once the change time moved.
void RewriteInPlaceKeepingMtime(const std::string& path, const std::string& bytes) {
  struct stat before = StatOf(path);
  ASSERT_EQ(static_cast<std::size_t>(before.st_size), bytes.size());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after = StatOf(path);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Within one clock tick the change time can stay put; then the change is not visible in
    // the file's times at all, which is the case the byte comparison is there for.
    if (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
        after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
      return;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  }
}

class ProfilePosixTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("Emulator.ini"); }
  TempDir dir_;
};

// ---------------------------------------------------------------- atomic rewrite

TEST_F(ProfilePosixTest, RewriteReplacesTheFileAndKeepsItsMode) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=v\r\n"));
  ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
  struct stat before = StatOf(Path());
  ASSERT_TRUE(ProfileWriteString("s", "k", "changed", Path().c_str()));
  struct stat after = StatOf(Path());
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFileBytes(Path()), "[s]\r\nk=changed\r\n");
  // Neither the temporary file nor the lock file stays behind.
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});
}

TEST_F(ProfilePosixTest, WriteThatChangesNothingLeavesTheFileAlone) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\nk = v\n"));
  struct stat before = StatOf(Path());
  ASSERT_TRUE(ProfileWriteString("s", "k", "v", Path().c_str()));
  ASSERT_TRUE(ProfileWriteBatch({{"s", "k", "v"}, {"s", "x", std::nullopt}}, Path().c_str()));
  struct stat after = StatOf(Path());
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

TEST_F(ProfilePosixTest, NewFileTakesTheUmask) {
  mode_t mask = umask(027);
  bool ok = ProfileWriteString("s", "k", "v", Path().c_str());
  umask(mask);
  ASSERT_TRUE(ok);
  EXPECT_EQ(StatOf(Path()).st_mode & 07777, 0640u);
}

TEST_F(ProfilePosixTest, SymlinkStaysAndItsTargetIsReplaced) {
  // link.ini -> ../real/target.ini, and a second link to the first one.
  fs::create_directory(dir_.File("real"));
  fs::create_directory(dir_.File("links"));
  std::string target = dir_.File("real/target.ini");
  ASSERT_TRUE(WriteFileBytes(target, "[s]\r\nk=v\r\n"));
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(symlink("../real/target.ini", dir_.File("links/link.ini").c_str()), 0);
  ASSERT_EQ(symlink("link.ini", dir_.File("links/link2.ini").c_str()), 0);
  ASSERT_TRUE(ProfileWriteString("s", "k", "vialink", dir_.File("links/link2.ini").c_str()));
  EXPECT_TRUE(S_ISLNK(StatOf(dir_.File("links/link.ini")).st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(dir_.File("links/link2.ini")).st_mode));
  EXPECT_EQ(ReadFileBytes(target), "[s]\r\nk=vialink\r\n");
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0600u);
  EXPECT_EQ(FolderEntries(dir_.File("real")), std::vector<std::string>{"target.ini"});
  EXPECT_EQ(Get(dir_.File("links/link.ini"), "s", "k"), "vialink");
}

TEST_F(ProfilePosixTest, BackslashSeparatesLikeSlash) {
  fs::create_directory(dir_.File("sub"));
  std::string windows_style = dir_.path() + "\\sub\\x.ini";
  ASSERT_TRUE(ProfileWriteString("s", "k", "v", windows_style.c_str()));
  EXPECT_EQ(ReadFileBytes(dir_.File("sub/x.ini")), "[s]\r\nk=v\r\n");
  EXPECT_EQ(Get(windows_style, "s", "k"), "v");
}

// The host's text is UTF-8 here: a UTF-16 file is read and written as UTF-8, surrogate pairs
// included, and a UTF-8 file keeps its mark and its bytes as they are (Windows converts both to
// its ANSI code page instead).
TEST_F(ProfilePosixTest, Utf16FilesReadAndWriteAsUtf8) {
  // "[s]\r\nk=ä日😀\r\n" in UTF-16LE.
  std::string utf16 = "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\xE4\0\xE5\x65\x3D\xD8\x00\xDE\r\0\n\0"s;
  ASSERT_TRUE(WriteFileBytes(Path(), utf16));
  EXPECT_EQ(Get(Path(), "s", "k"), "\xC3\xA4\xE6\x97\xA5\xF0\x9F\x98\x80");
  ASSERT_TRUE(ProfileWriteString("s", "n", "\xC3\xBC", Path().c_str()));  // ü
  EXPECT_EQ(ReadFileBytes(Path()), utf16 + "n\0=\0\xFC\0\r\0\n\0"s);
  EXPECT_EQ(Get(Path(), "s", "n"), "\xC3\xBC");
}

TEST_F(ProfilePosixTest, Utf8MarkedFilesKeepTheirBytes) {
  ASSERT_TRUE(WriteFileBytes(Path(), "\xEF\xBB\xBF[\xC3\xA4]\r\nk=\xE2\x82\xAC\xFF\r\n"));
  EXPECT_EQ(Get(Path(), "\xC3\xA4", "k"), "\xE2\x82\xAC\xFF");
  ASSERT_TRUE(ProfileWriteString("\xC3\xA4", "n", "\xE4", Path().c_str()));
  EXPECT_EQ(ReadFileBytes(Path()), "\xEF\xBB\xBF[\xC3\xA4]\r\nk=\xE2\x82\xAC\xFF\r\nn=\xE4\r\n");
}

// Where the Windows function writes past a buffer of 0 or 1 bytes, the store stays inside.
TEST_F(ProfilePosixTest, SectionListNeverWritesPastTheBuffer) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=v\r\n"));
  for (const char* section : {"s", "nosec"}) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(platform::ProfileGetSection(section, buffer, 0, Path().c_str()), 0u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(platform::ProfileGetSection(section, buffer, 1, Path().c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
  }
}

// Arguments have no length limit of their own.
TEST_F(ProfilePosixTest, LongArgumentsAreWrittenWhole) {
  std::string value(100000, 'y');
  std::string key(40000, 'K');
  ASSERT_TRUE(ProfileWriteString(std::string(40000, 'S').c_str(), key.c_str(), value.c_str(),
                                 Path().c_str()));
  std::vector<char> buffer(value.size() + 1);
  EXPECT_EQ(ProfileGetString(std::string(40000, 's').c_str(), std::string(40000, 'k').c_str(), "",
                             buffer.data(), static_cast<unsigned>(buffer.size()), Path().c_str()),
            value.size());
}

// ---------------------------------------------------------------- the writers' lock

// Two processes add keys at the same time; without the lock one's rewrite would drop the
// other's keys.
TEST_F(ProfilePosixTest, ConcurrentWritersInTwoProcessesLoseNothing) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\n"));
  constexpr int kWrites = 150;
  std::string path = Path();
  auto writer = [&](char who) {
    return Spawn([=] {
      for (int i = 0; i < kWrites; ++i) {
        std::string key = std::string(1, who) + std::to_string(i);
        if (!ProfileWriteString("s", key.c_str(), "1", path.c_str())) return false;
      }
      return true;
    });
  };
  pid_t a = writer('a');
  pid_t b = writer('b');
  EXPECT_EQ(WaitChild(a), 0);
  EXPECT_EQ(WaitChild(b), 0);
  std::vector<char> keys(64 * 1024);
  ProfileGetString("s", nullptr, "", keys.data(), static_cast<unsigned>(keys.size()),
                   Path().c_str());
  int count = 0;
  for (const char* key = keys.data(); *key != '\0'; key += std::strlen(key) + 1) ++count;
  EXPECT_EQ(count, 2 * kWrites);
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});
}

// Threads of one process: each holds its own lock description, so they exclude each other too.
TEST_F(ProfilePosixTest, ConcurrentThreadsLoseNothing) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\n"));
  constexpr int kThreads = 4;
  constexpr int kWrites = 40;
  std::atomic<bool> reading{true};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
        if (!ProfileWriteString("s", key.c_str(), "1", Path().c_str())) ++failures;
      }
    });
  }
  std::thread reader([&] {
    while (reading) {
      std::string value = Get(Path(), "s", "t0_0");
      if (value != "1" && value != "DEF") ++failures;
    }
  });
  for (std::thread& thread : threads) thread.join();
  reading = false;
  reader.join();
  EXPECT_EQ(failures, 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWrites; ++i) {
      std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(Get(Path(), "s", key.c_str()), "1") << key;
    }
  }
}

// A writer killed in the middle of a batch leaves the previous file whole, and the next writer
// gets on with it.
TEST_F(ProfilePosixTest, WriterKilledMidBatchLeavesAWholeFile) {
  // 1000 sections of 25 keys; every batch sets all keys of 40 sections to one generation.
  std::string text;
  for (int s = 0; s < 1000; ++s) {
    text += "[conf" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 25; ++k) text += "key" + std::to_string(k) + "=g0\r\n";
  }
  ASSERT_TRUE(WriteFileBytes(Path(), text));
  std::string path = Path();
  // The writer's temporary files are named ".Emulator.ini.velmor-tmp." and a unique suffix.
  auto writing = [&] {
    for (const std::string& name : FolderEntries(dir_.path())) {
      if (name.rfind(".Emulator.ini.velmor-tmp.", 0) == 0) return true;
    }
    return false;
  };
  auto batch_of = [](int generation) {
    std::vector<ProfileWrite> batch;
    for (int s = 0; s < 40; ++s) {
      for (int k = 0; k < 25; ++k) {
        batch.push_back({"conf" + std::to_string(s), "key" + std::to_string(k),
                         "g" + std::to_string(generation)});
      }
    }
    return batch;
  };
  for (int round = 0; round < 4; ++round) {
    pid_t child = Spawn([&] {
      for (int generation = 1;; ++generation) {
        if (!ProfileWriteBatch(batch_of(generation), path.c_str())) return false;
      }
    });
    // Kill it once it has started writing a new file.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!writing() && std::chrono::steady_clock::now() < deadline) {
    }
    kill(child, SIGKILL);
    EXPECT_EQ(WaitChild(child), 128 + SIGKILL);

    // Every key of the batch carries the same generation: all of one batch or none of it.
    ProfileStore fresh;
    std::string first = Get(path, "conf0", "key0", &fresh);
    ASSERT_NE(first, "DEF");
    for (int s = 0; s < 40; ++s) {
      for (int k = 0; k < 25; ++k) {
        ASSERT_EQ(Get(path, ("conf" + std::to_string(s)).c_str(),
                      ("key" + std::to_string(k)).c_str(), &fresh),
                  first)
            << "conf" << s << " key" << k;
      }
    }
    EXPECT_EQ(Get(path, "conf999", "key24", &fresh), "g0");
  }
  // Whatever the dead writer left beside the file is cleared by the next write.
  ASSERT_TRUE(ProfileWriteString("conf0", "key0", "after", path.c_str()));
  EXPECT_EQ(Get(path, "conf0", "key0"), "after");
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Emulator.ini"});
}

// ---------------------------------------------------------------- CIni on the store

// A value of 2 MB is read in a few calls of the store (its buffer doubles), not one per
// 512 bytes; a key-name list reads its section twice from one look at the file.
TEST_F(ProfilePosixTest, CIniReadsLongValuesInFewCallsAndKeyNamesFromOneState) {
  ProfileStore& store = platform::DefaultProfileStore();
  std::string value(2u << 20, 'v');
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=" + value + "\r\nj=1\r\n"));
  config::CIni ini(Path());
  std::uint64_t checks = store.counters().checks;
  EXPECT_EQ(ini.GetString("s", "k", ""), value);
  EXPECT_LE(store.counters().checks - checks, 20u);

  checks = store.counters().checks;
  std::vector<std::string> names;
  ini.GetKeyNames("s", &names);
  EXPECT_EQ(names, (std::vector<std::string>{"k", "j"}));
  EXPECT_EQ(store.counters().checks - checks, 1u);
}

// A record's keys read at once give what a read of each gives, value by value: quotes, blanks,
// a bare line before the key, a key twice, another case, a long value, a missing key and section,
// a section twice; inside a scope (with and without a filter) and outside one.
TEST_F(ProfilePosixTest, ABatchOfKeysReadsAsEachKeyAlone) {
  const std::string long_value(3000, 'x');
  ASSERT_TRUE(WriteFileBytes(Path(),
                             "[s]\r\nq=\"quoted\"\r\nsq='one'\r\nhalf=\"open\r\n"
                             "  blank  =  both ends  \r\nbare\r\nbare=late\r\n"
                             "twice=first\r\nTWICE=second\r\nCase=c\r\nempty=\r\n"
                             "eq==x=y\r\nlong=" +
                                 long_value + "\r\n[S]\r\nq=second section\r\nonly=in second\r\n"));
  config::CIni ini(Path());
  const std::vector<const char*> keys = {"q",    "sq",    "half", "blank", "bare", "twice", "case",
                                         "CASE", "empty", "eq",   "long",  "none", "only",  ""};
  auto each = [&](const char* section) {
    std::vector<std::string> values;
    for (const char* key : keys) values.push_back(ini.GetString(section, key, ""));
    return values;
  };
  for (const char* section : {"s", "S", " s ", "absent"}) {
    SCOPED_TRACE(section);
    const std::vector<std::string> want = each(section);
    EXPECT_EQ(want[10], std::string(section) == "absent" ? "" : long_value);
    std::vector<std::string> got = {"left", "from", "before"};
    ASSERT_TRUE(platform::ProfileGetValues(section, keys, Path().c_str(), &got));
    EXPECT_EQ(got, want);
    EXPECT_EQ(ini.GetStrings(section, keys), want);
    // The section's measure is the list a buffer large enough takes, and its two NULs.
    std::vector<char> list(1 << 16, '\1');
    const unsigned stored =
        platform::ProfileGetSection(section, list.data(), 1 << 16, Path().c_str());
    EXPECT_EQ(ini.ReadSection(nullptr, section, 0), stored + 2);
    {
      platform::ProfileReadScope scope(Path().c_str());
      EXPECT_EQ(ini.GetStrings(section, keys), want);
    }
    // A filter that keeps only some keys: the others read as missing, by both ways.
    platform::ProfileReadFilter filter;
    filter.section = [](std::string_view) { return true; };
    filter.key = [](std::string_view, std::string_view key) { return key.size() <= 2; };
    platform::ProfileReadScope scope(Path().c_str(), filter);
    EXPECT_EQ(ini.GetStrings(section, keys), each(section));
  }
}

// ---------------------------------------------------------------- the cache

TEST_F(ProfilePosixTest, ChangeByAnotherProcessIsSeenAtTheNextCall) {
  for (bool settled : {false, true}) {
    ShiftedClock clock;
    ProfileStore store(clock.clock());
    ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=one\r\n"));
    if (settled) clock.Shift(std::chrono::seconds(10));
    EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
    std::string path = Path();
    EXPECT_EQ(WaitChild(Spawn([&] { return WriteFileBytes(path, "[s]\r\nk=three\r\n"); })), 0);
    EXPECT_EQ(Get(Path(), "s", "k", &store), "three") << (settled ? "settled" : "recent");
  }
}

// Same size, modification time put back: only the change time differs, or, within the same
// clock tick, nothing but the bytes.
TEST_F(ProfilePosixTest, InPlaceRewriteWithOldMtimeIsSeen) {
  for (bool settled : {false, true}) {
    ShiftedClock clock;
    ProfileStore store(clock.clock());
    ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=one\r\n"));
    if (settled) clock.Shift(std::chrono::seconds(10));
    EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
    RewriteInPlaceKeepingMtime(Path(), "[s]\r\nk=ONE\r\n");
    EXPECT_EQ(Get(Path(), "s", "k", &store), "ONE") << (settled ? "settled" : "recent");
  }
}

// Right after a change the times cannot tell two versions apart, so the bytes are compared.
TEST_F(ProfilePosixTest, ChangeWithinTheSameTickIsSeen) {
  ProfileStore store;
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=one\r\n"));
  EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
  struct stat before = StatOf(Path());
  FILE* file = std::fopen(Path().c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fputs("[s]\r\nk=two\r\n", file);
  std::fclose(file);
  struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, Path().c_str(), times, 0), 0);
  EXPECT_EQ(Get(Path(), "s", "k", &store), "two");
  // And after the store's own write, within the same tick, too.
  ASSERT_TRUE(store.WriteString("s", "k", "mine", Path().c_str()));
  file = std::fopen(Path().c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fputs("[s]\r\nk=MINE\r\n", file);
  std::fclose(file);
  EXPECT_EQ(Get(Path(), "s", "k", &store), "MINE");
}

TEST_F(ProfilePosixTest, SettledFileIsServedWithoutReading) {
  ShiftedClock clock;
  ProfileStore store(clock.clock());
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=one\r\n"));
  // Recent (the clock held back): each call reads the file again, but parses it only once.
  clock.Shift(std::chrono::seconds(-10));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
  EXPECT_EQ(store.counters().file_reads, 5u);
  EXPECT_EQ(store.counters().parses, 1u);
  // Settled: one more read to confirm the bytes, then none.
  clock.Shift(std::chrono::seconds(20));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
  EXPECT_EQ(store.counters().file_reads, 6u);
  EXPECT_EQ(store.counters().parses, 1u);
  // The store's own write is kept parsed: no parse for the reads after it.
  ASSERT_TRUE(store.WriteString("s", "k", "two", Path().c_str()));
  clock.Shift(std::chrono::seconds(20));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Get(Path(), "s", "k", &store), "two");
  EXPECT_EQ(store.counters().parses, 1u);
}

TEST_F(ProfilePosixTest, CacheFollowsManyFiles) {
  ShiftedClock clock;
  ProfileStore store(clock.clock());
  constexpr int kFiles = 12;
  auto name = [&](int i) { return dir_.File("m" + std::to_string(i) + ".ini"); };
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(WriteFileBytes(name(i), "[s]\r\nk=m" + std::to_string(i) + "x\r\n"));
  }
  clock.Shift(std::chrono::seconds(10));
  for (int i = 0; i < kFiles; ++i) Get(name(i), "s", "k", &store);
  for (int i = 0; i < kFiles; ++i) {
    RewriteInPlaceKeepingMtime(name(i), "[s]\r\nk=M" + std::to_string(i) + "x\r\n");
  }
  for (int i = kFiles - 1; i >= 0; --i) {
    EXPECT_EQ(Get(name(i), "s", "k", &store), "M" + std::to_string(i) + "x");
  }
}

struct SettleCase {
  std::int64_t mtime_ns;
  std::int64_t ctime_ns;
  std::uint64_t file_system_type;
  std::int64_t settle_ns;
};

TEST(ProfileSettleTest, OnlyFineLocalTimesSettleQuickly) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  const SettleCase cases[] = {
      {5 * kSecond + 123, 5 * kSecond + 456, EXT4_SUPER_MAGIC, kSecond / 10},
      {5 * kSecond + 123, 5 * kSecond + 456, TMPFS_MAGIC, kSecond / 10},
      {5 * kSecond + 123, 5 * kSecond + 456, XFS_SUPER_MAGIC, kSecond / 10},
      {5 * kSecond, 5 * kSecond + 456, EXT4_SUPER_MAGIC, 2 * kSecond},  // whole-second times
      {5 * kSecond + 123, 6 * kSecond, EXT4_SUPER_MAGIC, 2 * kSecond},
      {5 * kSecond + 123, 5 * kSecond + 456, NFS_SUPER_MAGIC, 2 * kSecond},  // another clock
      {5 * kSecond + 123, 5 * kSecond + 456, 0, 2 * kSecond},
  };
  for (const SettleCase& c : cases) {
    EXPECT_EQ(platform::SettleNanoseconds(c.mtime_ns, c.ctime_ns, c.file_system_type), c.settle_ns)
        << std::hex << c.file_system_type << std::dec << " " << c.mtime_ns;
  }
}

// A store's own write, read back with its own clock: the bytes are compared until the clock
// has moved a few ticks past the file's times, then the times alone are trusted, and a change
// after that, even one that puts the modification time back, shows in them.
TEST_F(ProfilePosixTest, FileIsTrustedByItsTimesSoonAfterItsLastChange) {
  ProfileStore store;
  ASSERT_TRUE(store.WriteString("s", "k", "one", Path().c_str()));
  struct stat written = StatOf(Path());
  struct statfs file_system {};
  ASSERT_EQ(statfs(Path().c_str(), &file_system), 0);
  std::int64_t mtime = written.st_mtim.tv_sec * 1'000'000'000LL + written.st_mtim.tv_nsec;
  std::int64_t ctime = written.st_ctim.tv_sec * 1'000'000'000LL + written.st_ctim.tv_nsec;
  std::int64_t settle =
      platform::SettleNanoseconds(mtime, ctime, static_cast<std::uint64_t>(file_system.f_type),
                                  platform::CoarseTickNanoseconds());
  VELMOR_SKIP_UNLESS(settle < 1'000'000'000, "needs a local file system with sub-second times");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec * 1'000'000'000LL + now.tv_nsec - std::max(mtime, ctime) >= settle) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
  std::uint64_t reads = store.counters().file_reads;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
  EXPECT_EQ(store.counters().file_reads, reads) << "still compared after the window";
  RewriteInPlaceKeepingMtime(Path(), "[s]\r\nk=two\r\n");
  EXPECT_EQ(Get(Path(), "s", "k", &store), "two");
}

struct TickSettleCase {
  std::int64_t mtime_ns;
  std::int64_t ctime_ns;
  std::uint64_t file_system_type;
  std::int64_t tick_ns;
  std::int64_t settle_ns;
};

TEST(ProfileSettleTest, FineLocalTimesSettleTwoTicksAndAMillisecondAfter) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  constexpr std::int64_t kMs = 1'000'000;
  const TickSettleCase cases[] = {
      {5 * kSecond + 123, 5 * kSecond + 456, EXT4_SUPER_MAGIC, 4 * kMs, 9 * kMs},
      {5 * kSecond + 123, 5 * kSecond + 456, TMPFS_MAGIC, 1 * kMs, 3 * kMs},
      {5 * kSecond + 123, 5 * kSecond + 456, XFS_SUPER_MAGIC, 10 * kMs, 21 * kMs},
      {5 * kSecond + 123, 5 * kSecond + 456, BTRFS_SUPER_MAGIC, 1 * kMs, 3 * kMs},
      // A tick that is unknown, or too short or too long to be a kernel's, gets the most a
      // local disk takes.
      {5 * kSecond + 123, 5 * kSecond + 456, EXT4_SUPER_MAGIC, 0, kSecond / 10},
      {5 * kSecond + 123, 5 * kSecond + 456, BTRFS_SUPER_MAGIC, 1, kSecond / 10},
      {5 * kSecond + 123, 5 * kSecond + 456, TMPFS_MAGIC, kMs - 1, kSecond / 10},
      {5 * kSecond + 123, 5 * kSecond + 456, EXT4_SUPER_MAGIC, 60 * kMs, kSecond / 10},
      {5 * kSecond + 123, 5 * kSecond + 456, EXT4_SUPER_MAGIC, 4 * kSecond, kSecond / 10},
      // Coarse or foreign times are not helped by a fine tick.
      {5 * kSecond, 5 * kSecond + 456, EXT4_SUPER_MAGIC, 4 * kMs, 2 * kSecond},
      {5 * kSecond + 123, 6 * kSecond, TMPFS_MAGIC, 4 * kMs, 2 * kSecond},
      {5 * kSecond + 123, 5 * kSecond + 456, NFS_SUPER_MAGIC, 4 * kMs, 2 * kSecond},
      {5 * kSecond + 123, 5 * kSecond + 456, 0, 4 * kMs, 2 * kSecond},
  };
  for (const TickSettleCase& c : cases) {
    EXPECT_EQ(platform::SettleNanoseconds(c.mtime_ns, c.ctime_ns, c.file_system_type, c.tick_ns),
              c.settle_ns)
        << std::hex << c.file_system_type << std::dec << " " << c.mtime_ns << " tick " << c.tick_ns;
  }
}

// ---------------------------------------------------------------- the read scope

TEST_F(ProfilePosixTest, ScopeChecksTheFileOnceForAllItsReads) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=one\r\n[t]\r\na=1\r\n"));
  ProfileStore store;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
  EXPECT_EQ(store.counters().checks, 10u);
  {
    ProfileStore::ReadScope scope(&store, Path().c_str());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
    char entries[32];
    EXPECT_EQ(store.GetSection("t", entries, sizeof entries, Path().c_str()), 4u);
    {
      // A scope inside one of the same path leaves it to the outer one, and its end too.
      ProfileStore::ReadScope inner(&store, Path().c_str());
      EXPECT_EQ(Get(Path(), "t", "a", &store), "1");
    }
    EXPECT_EQ(Get(Path(), "t", "a", &store), "1");
  }
  EXPECT_EQ(store.counters().checks, 11u);
  // A scope that never reads checks nothing, and one of another store changes nothing here.
  { ProfileStore::ReadScope unused(&store, Path().c_str()); }
  {
    ProfileStore other;
    ProfileStore::ReadScope scope(&other, Path().c_str());
    EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
    EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
  }
  EXPECT_EQ(store.counters().checks, 13u);
  // The path is matched as given: another spelling of it is checked at every read.
  {
    ProfileStore::ReadScope scope(&store, Path().c_str());
    std::string spelled = dir_.path() + "/./Emulator.ini";
    EXPECT_EQ(Get(spelled, "s", "k", &store), "one");
    EXPECT_EQ(Get(spelled, "s", "k", &store), "one");
    EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
    EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
  }
  EXPECT_EQ(store.counters().checks, 16u);
}

// A record read in a scope while another process rewrites the file is all old or all new,
// never a mix; the change shows from the next scope on.
TEST_F(ProfilePosixTest, ScopeReadsComeFromOneStateOfTheFile) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\na=1\r\nb=1\r\n"));
  ProfileStore store;
  std::string path = Path();
  {
    ProfileStore::ReadScope scope(&store, path.c_str());
    EXPECT_EQ(Get(path, "s", "a", &store), "1");
    EXPECT_EQ(WaitChild(Spawn([&] {
                return ProfileWriteBatch({{"s", "a", "2"}, {"s", "b", "2"}}, path.c_str());
              })),
              0);
    EXPECT_EQ(Get(path, "s", "b", &store), "1");
  }
  ProfileStore::ReadScope next(&store, path.c_str());
  EXPECT_EQ(Get(path, "s", "a", &store), "2");
  EXPECT_EQ(Get(path, "s", "b", &store), "2");
}

// A scope is its thread's: other threads read the file as it is, and their writes reach this
// thread's reads once its scope has ended. A write of this thread through any store is seen
// at once.
TEST_F(ProfilePosixTest, ScopeServesItsOwnThreadOnly) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=one\r\n"));
  ProfileStore store;
  {
    ProfileStore::ReadScope scope(&store, Path().c_str());
    EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
    std::string seen;
    std::thread other([&] {
      EXPECT_TRUE(store.WriteString("s", "k", "from a thread", Path().c_str()));
      seen = Get(Path(), "s", "k", &store);
    });
    other.join();
    EXPECT_EQ(seen, "from a thread");
    EXPECT_EQ(Get(Path(), "s", "k", &store), "one");
    ProfileStore elsewhere;
    ASSERT_TRUE(elsewhere.WriteString("s", "j", "mine", Path().c_str()));
    EXPECT_EQ(Get(Path(), "s", "k", &store), "from a thread");
    EXPECT_EQ(Get(Path(), "s", "j", &store), "mine");
  }
  EXPECT_EQ(Get(Path(), "s", "k", &store), "from a thread");
}

// The scope remembers where it found the last section; a copy read again after a write has
// its sections elsewhere.
TEST_F(ProfilePosixTest, ScopeFindsSectionsAfreshInANewCopy) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[a]\r\nk=1\r\n[b]\r\nk=2\r\n"));
  ProfileStore store;
  ProfileStore::ReadScope scope(&store, Path().c_str());
  EXPECT_EQ(Get(Path(), "a", "k", &store), "1");
  ASSERT_TRUE(store.WriteString("a", nullptr, nullptr, Path().c_str()));
  EXPECT_EQ(Get(Path(), "a", "k", &store), "DEF");
  EXPECT_EQ(Get(Path(), "b", "k", &store), "2");
  ASSERT_TRUE(WriteFileBytes(Path(), "[new]\r\nx=1\r\n[b]\r\nk=3\r\n"));
  EXPECT_FALSE(store.WriteString(nullptr, nullptr, nullptr, Path().c_str()));
  EXPECT_EQ(Get(Path(), "b", "k", &store), "3");
}

// ---------------------------------------------------------------- the text core

// Normalise must leave a document exactly as parsing its written text again would: random
// edits with awkward names and values, checked against a full parse after every edit.
TEST(ProfileIniTest, NormaliseMatchesAFreshParse) {
  std::mt19937 random(12345);
  const std::vector<std::string> names = {"s",  "S",   " s",  "s\t", "",       " ",
                                          "t",  "a]b", "[x",  "k=x", "x\r\ny", "\nz",
                                          ";c", "=",   "[y]", "w ",  "\x1A",   "q\n"};
  const std::vector<std::string> values = {
      "v", "", "  ", "v  ", " v", "a\nb", "\"q\"", "x]", "line\r\n[inj]\r\ne=1", "=", "[z]"};
  const std::vector<std::string> files = {
      "", "[s]\r\nk=v\r\n", "top=1\r\n[s]\r\n=a\r\nword\r\n=b\r\n[]\r\ne=4\r\n[t]\r\nk\r\n",
      "[s]\r\nk=ab\0cd\r\n\0\r\n=a\r\n[ t \0x]\r\nq=1\r\n"s,
      "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0"s};
  auto pick = [&](const std::vector<std::string>& list) { return list[random() % list.size()]; };
  for (int round = 0; round < 300; ++round) {
    platform::ini::Document doc = platform::ini::Document::FromBytes(pick(files));
    for (int step = 0; step < 12; ++step) {
      std::string section = pick(names);
      std::string key = pick(names);
      platform::ini::EditResult result;
      switch (random() % 4) {
        case 0:
        case 1:
          result = doc.SetValue(section, key, pick(values));
          break;
        case 2:
          result = doc.DeleteKey(section, key);
          break;
        default:
          result = doc.DeleteSection(section);
          break;
      }
      std::string written = doc.ToBytes();
      doc.Normalise(result);
      // An edit that changes nothing writes nothing, and leaves the document as it was.
      if (!result.changed) {
        ASSERT_EQ(doc.ToBytes(), written);
        continue;
      }
      platform::ini::Document reread = platform::ini::Document::FromBytes(written);
      ASSERT_EQ(doc.ToBytes(), reread.ToBytes()) << "round " << round << " step " << step;
      ASSERT_EQ(doc.section_count(), reread.section_count());
      for (std::size_t i = 0; i < doc.section_count(); ++i) {
        ASSERT_EQ(doc.section(i).entries().size(), reread.section(i).entries().size());
      }
    }
  }
}

// A run of reads that shares a memo answers exactly as reads without one, whatever the order
// of sections, their spelling and duplicates.
TEST(ProfileIniTest, SectionMemoGivesWhatALookupGives) {
  platform::ini::Document doc = platform::ini::Document::FromBytes(
      "top=0\r\n[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=2\r\n[t]\r\nk=3\r\n[]\r\nk=4\r\n[ u ]\r\nk=5\r\n");
  const std::vector<const char*> sections = {"s", "S", " s ", "t", "T", "", "u", " u", "x", "top"};
  const std::vector<const char*> keys = {"k", "j", "top", nullptr};
  std::mt19937 random(777);
  platform::ini::SectionMemo memo;
  for (int i = 0; i < 2000; ++i) {
    const char* section = sections[random() % sections.size()];
    const char* key = keys[random() % keys.size()];
    bool list = random() % 4 == 0;
    char plain[64];
    char memoised[64];
    unsigned a = 0;
    unsigned b = 0;
    if (list) {
      a = platform::ini::GetSection(doc, section, plain, sizeof plain);
      b = platform::ini::GetSection(doc, section, memoised, sizeof memoised, &memo);
    } else {
      a = platform::ini::GetString(doc, section, key, "DEF", plain, sizeof plain);
      b = platform::ini::GetString(doc, section, key, "DEF", memoised, sizeof memoised, &memo);
    }
    ASSERT_EQ(a, b) << i << " [" << section << "] " << (key ? key : "(null)") << " " << list;
    ASSERT_EQ(std::string(plain, a + 1), std::string(memoised, b + 1)) << i;
  }
}

// A large section's keys are found through an index: after every edit, in the edited copy and
// in a copy taken before it, each lookup finds the first entry whose key matches without case,
// as a scan of the entries does.
TEST(ProfileIniTest, LargeSectionLookupsFindTheFirstMatchAfterEveryEdit) {
  auto fold = [](std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  };
  auto scan = [&](const platform::ini::Document& doc, std::size_t section, const std::string& key) {
    const std::vector<platform::ini::Entry>& entries = doc.section(section).entries();
    for (const platform::ini::Entry& entry : entries) {
      if (fold(entry.key) == fold(key)) return &entry;
    }
    return static_cast<const platform::ini::Entry*>(nullptr);
  };
  std::string text = "[big]\r\n";
  for (int i = 0; i < 60; ++i) {
    text +=
        (i % 3 == 0 ? "KEY" : "key") + std::to_string(i % 40) + "=" + std::to_string(i) + "\r\n";
  }
  text += "bare line\r\n=empty\r\n[small]\r\nk=1\r\n";
  std::vector<std::string> keys = {"", "bare line", "new", "NEW", "\xC9t\xE9", "\xE9t\xE9"};
  for (int i = 0; i < 45; ++i) keys.push_back((i % 2 ? "Key" : "kEY") + std::to_string(i));
  std::mt19937 random(4242);
  platform::ini::Document doc = platform::ini::Document::FromBytes(text);
  for (int step = 0; step < 400; ++step) {
    // Every other edit changes a section that no copy shares.
    std::optional<platform::ini::Document> before;
    if (step % 2 == 0) before = doc;
    const std::string& key = keys[random() % keys.size()];
    platform::ini::EditResult result = random() % 3 == 0
                                           ? doc.DeleteKey("BIG", key)
                                           : doc.SetValue("big", key, std::to_string(step));
    doc.Normalise(result);
    std::size_t big = doc.FindSection("big");
    ASSERT_NE(big, platform::ini::EditResult::kNone);
    for (const std::string& probe : keys) {
      ASSERT_EQ(doc.FindEntry(big, probe), scan(doc, big, probe)) << step << " " << probe;
      if (before) {
        ASSERT_EQ(before->FindEntry(big, probe), scan(*before, big, probe)) << step << " " << probe;
      }
    }
  }
}

// Random files of the lines that parse apart: headers with blanks before them or text after
// them, "[" lines that are no header, bare lines, empty names, NULs, quotes, keys twice and in
// other case, and every kind of line end.
std::string RandomProfileText(std::mt19937* random) {
  const std::vector<std::string> lines = {"[s]",
                                          " \t[S] ",
                                          "[t]x",
                                          "[ u ]",
                                          "[]",
                                          "[s",
                                          "x[t]",
                                          "\x1A[v]",
                                          "k=1",
                                          " K = 2 ",
                                          "k",
                                          "q=\"a\"",
                                          "q='b",
                                          "=e",
                                          "=",
                                          "",
                                          "  ",
                                          ";k=c",
                                          "k\0z=3"s,
                                          "j=4\0"s,
                                          "\0[t]"s,
                                          "[w\0]"s,
                                          "long=" + std::string(40, 'x'),
                                          "a=[b]",
                                          "j=5",
                                          "J",
                                          "m==n"};
  const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
  std::string text = (*random)() % 4 == 0 ? "\xEF\xBB\xBF" : "";
  const int count = static_cast<int>((*random)() % 24);
  for (int i = 0; i < count; ++i) {
    text += lines[(*random)() % lines.size()];
    if ((*random)() % 8 != 0) text += ends[(*random)() % ends.size()];
  }
  return text;
}

// The sections and entries of text as a parse of one line after another makes them: the
// reference for the parse that looks for headers first.
std::vector<std::pair<std::string, std::vector<platform::ini::Entry>>> LineByLine(
    std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  auto cut = [](std::string_view part) { return part.substr(0, part.find('\0')); };
  std::vector<std::pair<std::string, std::vector<platform::ini::Entry>>> sections(1);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
    std::string_view line = platform::ini::Trim(text.substr(begin, end - begin));
    begin = end + 1;
    if (line.empty()) continue;
    if (line.front() == '[' && line.rfind(']') != std::string_view::npos) {
      sections.emplace_back(cut(platform::ini::Trim(line.substr(1, line.rfind(']') - 1))),
                            std::vector<platform::ini::Entry>());
      continue;
    }
    std::size_t equals = line.find('=');
    platform::ini::Entry entry;
    entry.has_value = equals != std::string_view::npos;
    entry.key = cut(entry.has_value ? platform::ini::Trim(line.substr(0, equals)) : line);
    if (entry.has_value) entry.value = cut(platform::ini::Trim(line.substr(equals + 1)));
    std::vector<platform::ini::Entry>& entries = sections.back().second;
    if (entry.key.empty() && !entries.empty() && entries.back().key.empty()) continue;
    entries.push_back(entry);
  }
  return sections;
}

// The parse finds every header, and a section's lines give the entries that a parse of one
// line after another gives.
TEST(ProfileIniTest, HeadersFirstParseGivesTheLineByLineSections) {
  std::mt19937 random(9090);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomProfileText(&random);
    const platform::ini::Document doc = platform::ini::Document::FromBytes(text);
    const auto want = LineByLine(text);
    ASSERT_EQ(doc.section_count(), want.size()) << testing::PrintToString(text);
    for (std::size_t i = 0; i < want.size(); ++i) {
      const platform::ini::Section& section = doc.section(i);
      ASSERT_EQ(section.name, want[i].first) << testing::PrintToString(text);
      const std::vector<platform::ini::Entry>& entries = section.entries();
      ASSERT_EQ(entries.size(), want[i].second.size()) << testing::PrintToString(text);
      for (std::size_t j = 0; j < entries.size(); ++j) {
        EXPECT_EQ(entries[j].key, want[i].second[j].key) << testing::PrintToString(text);
        EXPECT_EQ(entries[j].value, want[i].second[j].value) << testing::PrintToString(text);
        EXPECT_EQ(entries[j].has_value, want[i].second[j].has_value);
      }
    }
  }
}

// The values of a section read straight from its lines, before they are parsed into entries,
// are those its parsed entries give, and those each key's read gives; with a filter too.
TEST(ProfileIniTest, ValuesReadFromUnparsedLinesAreThoseOfTheEntries) {
  const std::vector<const char*> names = {"k",    "K", " k ", "q",    "j",  "",
                                          "long", "m", "a",   "none", ";k", "K "};
  const std::vector<const char*> sections = {"", "s", "S", "t", "u", " u", "w", "v", "x"};
  platform::ProfileReadFilter filter;
  filter.section = [](std::string_view name) { return name != "t"; };
  filter.key = [](std::string_view, std::string_view key) { return key != "j"; };
  std::mt19937 random(5151);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = RandomProfileText(&random);
    const platform::ProfileReadFilter* with = round % 3 == 0 ? &filter : nullptr;
    std::vector<const char*> keys;
    // Most batches are read in one pass; some have too many keys for it.
    const std::size_t count = round % 10 == 0 ? 40 : random() % 8;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(names[random() % names.size()]);
    const char* section = sections[random() % sections.size()];
    const platform::ini::Document fresh = platform::ini::Document::FromBytes(text, with);
    const platform::ini::Document parsed = platform::ini::Document::FromBytes(text, with);
    for (std::size_t i = 0; i < parsed.section_count(); ++i) parsed.section(i).entries();
    std::vector<std::string> each;
    for (const char* key : keys) {
      char buffer[256];
      platform::ini::GetString(parsed, section, key, "", buffer, sizeof buffer);
      each.emplace_back(buffer);
    }
    SCOPED_TRACE(testing::PrintToString(text) + " [" + section + "]");
    // Into strings that held other values before.
    std::vector<std::string> values(3, std::string(50, 'o'));
    platform::ini::WholeValues(fresh, section, keys, &values);
    EXPECT_EQ(values, each);
    platform::ini::WholeValues(parsed, section, keys, &values);
    EXPECT_EQ(values, each);
  }
}

// Threads that look at the sections of one fresh document at once, each in its own order, all
// find what a single reader finds: a section's first look parses it once for all of them.
TEST(ProfileIniTest, ThreadsLookingAtUnparsedSectionsAtOnceAgree) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += "[s" + std::to_string(i) + "]\r\n";
    for (int k = 0; k < 40; ++k)
      text += "k" + std::to_string(k) + "=" + std::to_string(i * k) + "\r\n";
  }
  for (int round = 0; round < 5; ++round) {
    const platform::ini::Document doc = platform::ini::Document::FromBytes(text);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&doc, &wrong, t] {
        for (int n = 0; n < 300; ++n) {
          const int i = (n * 7 + t * 37) % 300;
          const std::string section = "S" + std::to_string(i);
          const int k = (n + t) % 40;
          char buffer[32];
          platform::ini::GetString(doc, section.c_str(), ("K" + std::to_string(k)).c_str(), "",
                                   buffer, sizeof buffer);
          if (buffer != std::to_string(i * k)) ++wrong;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

// ---------------------------------------------------------------- the section write

class ProfileCorpusSectionWriteTest : public ProfileCorpusTest {};

TEST_P(ProfileCorpusSectionWriteTest, GivesTheReferenceTranscript) {
  inidiff::Hooks hooks;
  hooks.write_section = [](const char* section, const char* data, const char* path) {
    return platform::DefaultProfileStore().WriteSection(section, data, path);
  };
  RunCase(hooks);
}

std::vector<CorpusCase> SectionWriteCases() {
  std::vector<CorpusCase> cases;
  for (const CorpusCase& corpus_case : ProfileCorpus()) {
    if (UsesSectionWrite(corpus_case)) cases.push_back(corpus_case);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Reference, ProfileCorpusSectionWriteTest,
                         ::testing::ValuesIn(SectionWriteCases()), CorpusCaseName);

}  // namespace
}  // namespace velmor::test
