// standard_streams_posix.cpp: descriptors 0, 1 and 2.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/fd_io.h"
#include "platform/standard_streams.h"

namespace velmor::platform {

long ReadStandardInput(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    // No standard input at all (closed descriptor) is the same as an empty one.
    if (got < 0 && errno == EBADF) return 0;
    return static_cast<long>(got);
  }
}

bool WriteStandardStream(bool to_error, const char* data, std::size_t size) {
  // What the tool printed through stdio before goes out first.
  std::fflush(to_error ? stderr : stdout);
  return WriteAll(to_error ? STDERR_FILENO : STDOUT_FILENO, data, size);
}

}  // namespace velmor::platform
