// fd_io.h: whole reads and writes on POSIX descriptors, restarted after signals.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace velmor::platform {

using ReadCall = ssize_t (*)(int fd, void* data, std::size_t size);
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes all size bytes; false when a write fails or writes nothing. write_call stands in for
// write(2) where a caller's system calls are replaceable.
bool WriteAll(int fd, const void* data, std::size_t size, WriteCall write_call = nullptr);

// Reads exactly size bytes; false when the descriptor fails or ends before.
bool ReadAll(int fd, void* data, std::size_t size, ReadCall read_call = nullptr);

// Reads until the end into bytes, sized first for about expected bytes; bytes keeps its
// capacity. False when a read fails.
bool ReadToEnd(int fd, std::size_t expected, std::string* bytes, ReadCall read_call = nullptr);

}  // namespace velmor::platform
