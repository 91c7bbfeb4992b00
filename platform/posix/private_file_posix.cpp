// private_file_posix.cpp: 0600 files owned by the folder's owner; getrandom(2).
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/fd_io.h"
#include "platform/posix/posix_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/private_file.h"

namespace velmor::platform {

bool RandomBytes(void* out, std::size_t size) {
  auto* at = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t got = getrandom(at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string WritePrivateFile(const std::string& path, const std::string& bytes) {
  const std::string file = PosixPath(path);
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  struct stat owner;
  if (stat(folder.c_str(), &owner) != 0) return std::strerror(errno);
  const std::string aside = file + ".partial";
  unlink(aside.c_str());
  UniqueFd made(open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!made) return std::strerror(errno);
  std::string error;
  if (fchmod(made.get(), 0600) != 0 || !WriteAll(made.get(), bytes.data(), bytes.size())) {
    error = std::strerror(errno);
  } else if (geteuid() == 0 && (owner.st_uid != 0 || owner.st_gid != 0) &&
             fchown(made.get(), owner.st_uid, owner.st_gid) != 0) {
    error = std::strerror(errno);
  } else if (fsync(made.get()) != 0 || rename(aside.c_str(), file.c_str()) != 0) {
    error = std::strerror(errno);
  }
  if (!error.empty()) unlink(aside.c_str());
  return error;
}

}  // namespace velmor::platform
