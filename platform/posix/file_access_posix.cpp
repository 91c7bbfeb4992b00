// file_access_posix.cpp: stat and plain reads; Linux has no share modes to deny.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_access.h"

namespace velmor::platform {

namespace {

std::string ForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

bool ExistsFrom(const std::string& directory, const std::string& path) {
  // The path as the program that receives it will open it: a "\" in it is a plain character.
  std::string target = path;
  if (target.empty()) return false;
  if (target.front() != '/' && !directory.empty())
    target = ForwardSlashes(directory) + "/" + target;
  struct stat info;
  return stat(target.c_str(), &info) == 0;
}

std::optional<std::string> ReadSharedFile(const std::string& path) {
  const int fd = open(ForwardSlashes(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

}  // namespace velmor::platform
