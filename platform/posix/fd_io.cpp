// fd_io.cpp: read and write loops that survive short transfers and EINTR.
#include "platform/posix/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace velmor::platform {

// Repeats the system call from where the last one stopped until the wanted size, or for ReadToEnd
// the end of the data, is reached. EINTR only repeats the call; other errors end the loop with
// false, and the bytes moved by then are not reported.
bool WriteAll(int fd, const void* data, std::size_t size, WriteCall write_call) {
  if (write_call == nullptr) write_call = ::write;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = write_call(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size, ReadCall read_call) {
  if (read_call == nullptr) read_call = ::read;
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = read_call(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool ReadToEnd(int fd, std::size_t expected, std::string* bytes, ReadCall read_call) {
  if (read_call == nullptr) read_call = ::read;
  // The spare byte lets a correct estimate end without growing: with 100 expected, the first read
  // can take 100 and the next, offered 1, returns 0. It also keeps the size above zero, which the
  // doubling needs.
  bytes->resize(expected + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == bytes->size()) bytes->resize(bytes->size() * 2);
    ssize_t got = read_call(fd, bytes->data() + done, bytes->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes->resize(done);
  return true;
}

}  // namespace velmor::platform
