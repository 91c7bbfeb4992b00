// profile_rewrite.cpp: target resolution, the writers' lock and the replace of a profile file.
#include "platform/posix/profile_rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/posix/fd_io.h"
#include "platform/posix/posix_path.h"

namespace velmor::platform::rewrite {
namespace {

constexpr char kLockSuffix[] = ".velmor-lock";
constexpr char kExclusiveLockSuffix[] = ".velmor-xlock";
constexpr char kTemporaryMark[] = ".velmor-tmp.";

int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SystemStat(const char* path, struct stat* state) { return ::stat(path, state); }
int SystemLstat(const char* path, struct stat* state) { return ::lstat(path, state); }
int SystemFstat(int fd, struct stat* state) { return ::fstat(fd, state); }

std::int64_t MonotonicNow() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepFor(std::int64_t ns) {
  struct timespec pause {
    static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)
  };
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Unchanged(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

int Flock(int fd, int operation) {
  int result;
  do {
    result = FileCalls().flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

bool ReadLink(const std::string& path, std::string* target) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = FileCalls().readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The names of this file's temporary files: ".NAME.velmor-tmp." and six random letters.
std::string TemporaryPrefix(const std::string& target) {
  return "." + LastComponent(target) + kTemporaryMark;
}

std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No entropy to be had: the time and the process still make names that rarely collide,
    // and O_EXCL settles the rest.
    std::uint64_t seed =
        static_cast<std::uint64_t>(MonotonicNow()) ^ (static_cast<std::uint64_t>(getpid()) << 32);
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(seed);
      seed = seed * 6364136223846793005u + 1442695040888963407u;
    }
  }
  std::string suffix;
  for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

// A new file of a unique name beside the target, removed again unless Keep() is called.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) FileCalls().unlink(path_.c_str());
  }

  // Makes the file (mode 0666 less the umask, as any new file); sets errno and gives false
  // when the folder takes none.
  bool Create(const std::string& target) {
    std::string stem = JoinPosix(FolderOf(target), TemporaryPrefix(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string path = stem + RandomSuffix();
      int fd = FileCalls().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                0666);
      if (fd >= 0) {
        fd_.reset(fd);
        path_ = path;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  UniqueFd fd_;
  std::string path_;
};

// Removes temporary files that writers which died left beside the target. Only a holder of
// the writers' lock calls it, so no other writer is using one.
void RemoveLeftTemporaries(const std::string& target) {
  std::string folder = FolderOf(target);
  std::string prefix = TemporaryPrefix(target);
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing.get())) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
      FileCalls().unlink(JoinPosix(folder, entry->d_name).c_str());
    }
  }
}

bool WriteAndFlush(int fd, const std::string& bytes) {
  return WriteAll(fd, bytes.data(), bytes.size(), FileCalls().write) && FileCalls().fsync(fd) == 0;
}

// The new file under the old one's name in one rename. False, with nothing changed, when the
// rename cannot keep what it must: *in_place then says whether writing in place still can.
bool ReplaceByRename(const std::string& target, const std::string& bytes, const struct stat* old,
                     struct stat* written, bool* in_place) {
  *in_place = false;
  TemporaryFile temporary;
  if (!temporary.Create(target)) {
    // A folder that allows no new file (a writable file in a read-only folder).
    *in_place = old != nullptr && (errno == EACCES || errno == EPERM);
    return false;
  }
  if (old != nullptr) {
    struct stat made {};
    if (FileCalls().fstat(temporary.fd(), &made) != 0) return false;
    if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        FileCalls().fchown(temporary.fd(), old->st_uid, old->st_gid) != 0) {
      // Neither the owner nor root, or not in the file's group: a new file would take
      // this writer's owner or group away from the file.
      *in_place = true;
      return false;
    }
    // After the chown, which clears the set-user and set-group bits.
    if (FileCalls().fchmod(temporary.fd(), old->st_mode & 07777) != 0) return false;
  }
  if (!WriteAndFlush(temporary.fd(), bytes)) return false;
  if (FileCalls().rename(temporary.path().c_str(), target.c_str()) != 0) return false;
  temporary.Keep();
  FileCalls().fstat(temporary.fd(), written);  // after the rename, which changes the ctime
  UniqueFd folder(
      FileCalls().open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (folder) FileCalls().fsync(folder.get());
  return true;
}

// The old file keeps its inode, owner, group, mode and links; its bytes are overwritten, then
// cut to the new length (so a reader never meets an empty file), then flushed.
bool ReplaceInPlace(const std::string& target, const std::string& bytes, const struct stat& old,
                    struct stat* written) {
  UniqueFd fd(FileCalls().open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0));
  if (!fd) return false;
  struct stat opened {};
  if (FileCalls().fstat(fd.get(), &opened) != 0 || !SameFile(opened, old)) return false;
  // Writers that can only write in place also exclude each other on the file itself, in case
  // the folder took no lock file either (flock refused: the lock file is all there is).
  Flock(fd.get(), LOCK_EX);
  if (!WriteAll(fd.get(), bytes.data(), bytes.size(), FileCalls().write) ||
      FileCalls().ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
      FileCalls().fsync(fd.get()) != 0) {
    return false;
  }
  return FileCalls().fstat(fd.get(), written) == 0;
}

}  // namespace

const SystemCalls& RealFileCalls() {
  static const SystemCalls calls = {
      SystemStat, SystemLstat, SystemFstat, SystemOpen,  ::read,  ::write,  ::readlink,
      ::flock,    ::fchown,    ::fchmod,    ::ftruncate, ::fsync, ::rename, ::unlink,
  };
  return calls;
}

const ExclusiveLockTimes& DefaultLockTimes() {
  // A write holds the lock for milliseconds; a lock file unchanged for five seconds was left by
  // a writer that died.
  static const ExclusiveLockTimes times = {15'000'000'000, 5'000'000'000, 2'000'000};
  return times;
}

SystemCalls& FileCalls() {
  static SystemCalls calls = RealFileCalls();
  return calls;
}

ExclusiveLockTimes& LockTimes() {
  static ExclusiveLockTimes times = DefaultLockTimes();
  return times;
}

bool ResolveTarget(const std::string& path, std::string* target) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat state {};
    if (FileCalls().lstat(current.c_str(), &state) != 0) {
      // Only a file that is not there is a new one; anything else keeps the write off it.
      if (errno != ENOENT) return false;
      *target = current;
      return true;
    }
    if (!S_ISLNK(state.st_mode)) {
      *target = current;
      return true;
    }
    std::string link;
    if (!ReadLink(current, &link)) return false;
    if (link.empty() || link.front() == '/' || current.find('/') == std::string::npos) {
      current = link;
    } else {
      current = FolderOf(current) + "/" + link;
    }
  }
  return false;
}

WriterLock::~WriterLock() {
  if (flock_fd_) FileCalls().unlink(flock_path_.c_str());
  if (exclusive_held_) {
    // Only the file this writer made: one that a waiter took over as stale is not ours.
    struct stat now {};
    if (FileCalls().lstat(exclusive_path_.c_str(), &now) == 0 && SameFile(now, exclusive_state_)) {
      FileCalls().unlink(exclusive_path_.c_str());
    }
  }
}

bool WriterLock::Acquire(const std::string& folder, const std::string& name) {
  flock_path_ = JoinPosix(folder, "." + name + kLockSuffix);
  exclusive_path_ = JoinPosix(folder, "." + name + kExclusiveLockSuffix);
  // A waiter that wins the lock of a file its holder already removed tries again on the one
  // now in place, so two writers never both hold it.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    UniqueFd fd(
        FileCalls().open(flock_path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    // Neither opened nor made (a read-only folder, a lock file nobody else may read): the
    // write goes ahead unlocked; it still replaces the file whole.
    if (!fd) return true;
    if (Flock(fd.get(), LOCK_EX) != 0) {
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
        // A file system without flock (some network mounts): the exclusive lock file.
        FileCalls().unlink(flock_path_.c_str());
        return AcquireExclusive();
      }
      return false;
    }
    struct stat held {};
    struct stat named {};
    if (FileCalls().fstat(fd.get(), &held) == 0 &&
        FileCalls().lstat(flock_path_.c_str(), &named) == 0 && SameFile(held, named)) {
      flock_fd_ = std::move(fd);
      return true;
    }
  }
  return false;
}

bool WriterLock::AcquireExclusive() {
  const ExclusiveLockTimes times = LockTimes();
  const std::int64_t start = MonotonicNow();
  struct stat watched {};
  bool watching = false;
  std::int64_t watched_since = 0;
  for (;;) {
    UniqueFd fd(FileCalls().open(exclusive_path_.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd) {
      if (FileCalls().fstat(fd.get(), &exclusive_state_) != 0) {
        FileCalls().unlink(exclusive_path_.c_str());
        return false;
      }
      exclusive_held_ = true;
      return true;
    }
    if (errno != EEXIST) return true;  // cannot be made: unlocked, as above
    const std::int64_t now = MonotonicNow();
    struct stat seen {};
    if (FileCalls().lstat(exclusive_path_.c_str(), &seen) == 0) {
      if (!watching || !Unchanged(seen, watched)) {
        watched = seen;
        watching = true;
        watched_since = now;
      } else if (now - watched_since >= times.stale_ns) {
        // Left by a writer that died: take it over. Between the look and the unlink another
        // waiter may have done the same; the window is one system call wide.
        FileCalls().unlink(exclusive_path_.c_str());
        watching = false;
        continue;
      }
    }
    if (now - start >= times.wait_ns) return false;
    SleepFor(times.poll_ns);
  }
}

bool ReplaceFile(const std::string& target, const std::string& bytes, bool locked,
                 struct stat* written) {
  struct stat old {};
  bool had_file = FileCalls().stat(target.c_str(), &old) == 0;
  if (!had_file && errno != ENOENT) return false;
  if (had_file &&
      (!S_ISREG(old.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
    return false;
  }
  // A file without any write permission bit is read-only to every writer, root too, as a file
  // with Windows' read-only attribute is.
  if (had_file && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    errno = EACCES;
    return false;
  }
  if (locked) RemoveLeftTemporaries(target);
  bool in_place = false;
  if (ReplaceByRename(target, bytes, had_file ? &old : nullptr, written, &in_place)) return true;
  return in_place && ReplaceInPlace(target, bytes, old, written);
}

}  // namespace velmor::platform::rewrite
