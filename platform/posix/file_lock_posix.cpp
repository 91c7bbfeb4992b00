// file_lock_posix.cpp: flock on a file opened read-only without following a link at its name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/posix/posix_path.h"
#include "platform/posix/unique_fd.h"

namespace velmor::platform {

struct HeldFileLock {
  UniqueFd fd;
};

namespace {

// Readable by everyone: flock needs no more than a descriptor open for reading.
constexpr mode_t kLockFileMode = 0644;

// Opens the lock file, making it when missing. An existing file is opened without O_CREAT: in
// a shared sticky folder (/tmp) the kernel refuses O_CREAT on another user's file.
UniqueFd OpenLockFile(const std::string& path, std::string* why) {
  const std::string file = PosixPath(path);
  for (int attempt = 0; attempt < 8; ++attempt) {
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return fd;
    if (errno != ENOENT) break;
    fd.reset(
        open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockFileMode));
    if (fd) {
      // The creator's file mode mask would keep other users out.
      fchmod(fd.get(), kLockFileMode);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  *why = std::strerror(errno);
  return UniqueFd();
}

std::shared_ptr<const HeldFileLock> Lock(const std::string& path, int how, bool* busy,
                                         std::string* why) {
  auto held = std::make_shared<HeldFileLock>();
  held->fd = OpenLockFile(path, why);
  if (!held->fd) return nullptr;
  int result;
  while ((result = flock(held->fd.get(), how)) != 0 && errno == EINTR) {
  }
  if (result == 0) return held;
  if (busy) *busy = errno == EWOULDBLOCK;
  *why = std::strerror(errno);
  return nullptr;
}

}  // namespace

std::shared_ptr<const HeldFileLock> HoldFileLock(const std::string& path, std::string* why) {
  return Lock(path, LOCK_EX, nullptr, why);
}

std::shared_ptr<const HeldFileLock> TryHoldFileLock(const std::string& path, bool* busy,
                                                    std::string* why) {
  *busy = false;
  return Lock(path, LOCK_EX | LOCK_NB, busy, why);
}

bool IsFileLockHeld(const std::string& path) {
  bool busy = false;
  std::string why;
  Lock(path, LOCK_SH | LOCK_NB, &busy, &why);
  return busy;
}

std::string NetworkLockPath(const std::string& name) {
  // Adapters belong to a network namespace; its file's inode names it for as long as it lives.
  struct stat status;
  const std::string scope = stat("/proc/self/ns/net", &status) == 0
                                ? std::to_string(static_cast<unsigned long long>(status.st_ino))
                                : std::string("host");
  return "/tmp/velmor-netns-" + scope + "-" + name + ".lock";
}

}  // namespace velmor::platform
