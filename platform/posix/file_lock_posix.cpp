// file_lock_posix.cpp: flock on a file opened without following a link at its name.
#include <fcntl.h>
#include <sys/file.h>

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

std::shared_ptr<const HeldFileLock> Lock(const std::string& path, int how, bool* busy,
                                         std::string* why) {
  auto held = std::make_shared<HeldFileLock>();
  held->fd.reset(open(PosixPath(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  int result = held->fd ? 0 : -1;
  while (result == 0 && (result = flock(held->fd.get(), how)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    if (busy) *busy = errno == EWOULDBLOCK;
    *why = std::strerror(errno);
    return nullptr;
  }
  return held;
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

}  // namespace velmor::platform
