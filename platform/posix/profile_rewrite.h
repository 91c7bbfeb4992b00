// profile_rewrite.h: how a profile file's new bytes reach the disk: the file a write replaces,
// the writers' lock, and the replace itself; its system calls replaceable for tests.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/posix/unique_fd.h"

namespace velmor::platform::rewrite {

// The system calls by which the store looks at, reads, locks and replaces profile files. The
// store makes them through FileCalls(), so that a test can put a failing one in place.
struct SystemCalls {
  int (*stat)(const char* path, struct stat* state);
  int (*lstat)(const char* path, struct stat* state);
  int (*fstat)(int fd, struct stat* state);
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* data, std::size_t size);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  int (*flock)(int fd, int operation);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchmod)(int fd, mode_t mode);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
};

// Where flock is refused, writers are kept apart by a lock file made with O_EXCL. A waiter gives
// up after wait_ns; a lock file that has not changed for stale_ns of waiting was left by a
// writer that died, and is taken over.
struct ExclusiveLockTimes {
  std::int64_t wait_ns;
  std::int64_t stale_ns;
  std::int64_t poll_ns;
};

// The calls and times in use; the system's own unless a test replaced them. Replace them only
// while no other thread uses the store.
SystemCalls& FileCalls();
ExclusiveLockTimes& LockTimes();
const SystemCalls& RealFileCalls();
const ExclusiveLockTimes& DefaultLockTimes();

// The file a write of path replaces: a symbolic link is followed to its target, so the link
// stays. False when a link cannot be read, links loop, or a component cannot be looked at for
// another reason than its absence.
bool ResolveTarget(const std::string& path, std::string* target);

// The writers' lock of one file: flock on a lock file beside it (opened read-only, so a lock
// file left by another user serves as well), removed again by its holder. Where flock is
// refused, an exclusive lock file (ExclusiveLockTimes) stands in. Where neither lock file can
// be opened or made, the write goes ahead unlocked: it still replaces the file whole.
class WriterLock {
 public:
  WriterLock() = default;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock();

  // Takes the lock for folder/name; false only when the lock is held by another writer for
  // longer than the wait allows.
  bool Acquire(const std::string& folder, const std::string& name);
  // Whether a lock is held (false when the write goes ahead unlocked).
  bool held() const { return static_cast<bool>(flock_fd_) || exclusive_held_; }

 private:
  bool AcquireExclusive();

  std::string flock_path_;
  std::string exclusive_path_;
  UniqueFd flock_fd_;
  bool exclusive_held_ = false;
  struct stat exclusive_state_ {};
};

// Puts bytes in place of target (the writers' lock held). Normally a temporary file of a
// unique name beside it, given the old file's mode, owner and group and flushed to disk, is
// renamed over it, so a crash leaves the old file or the new one. Where the old file's owner
// or group cannot be given to a new file (the writer is neither its owner nor root, or not in
// its group) or the folder takes no new file, the file is rewritten in place, as Windows
// always does: then a crash during the write can leave it cut short. A target that has no
// write permission bit is read-only to every writer, root included. A target that exists
// but cannot be looked at fails the write and stays as it is. With locked (the writers' lock
// is held, so no other writer is at work) temporary files that dead writers left are removed
// first. *written receives the state of the file now in place.
bool ReplaceFile(const std::string& target, const std::string& bytes, bool locked,
                 struct stat* written);

}  // namespace velmor::platform::rewrite
