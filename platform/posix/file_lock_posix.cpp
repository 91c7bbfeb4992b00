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

std::shared_ptr<const HeldFileLock> HoldFileLock(const std::string& path, std::string* why) {
  auto held = std::make_shared<HeldFileLock>();
  held->fd.reset(open(PosixPath(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  int result = held->fd ? 0 : -1;
  while (result == 0 && (result = flock(held->fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  return held;
}

}  // namespace velmor::platform
