// whole_read_posix.h: the peer that the store's reads are held against: one read of the file's
// bytes and a parse of every section into entries, by the store's own parser. The store itself
// parses a section only when a read looks at it, so its own cold call is no longer a yardstick
// for "one read of the file": this is, and it stays one when the store gets lazier.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "platform/posix/profile_ini.h"

namespace velmor::bench {

// The entries of every section of the file at path, after reading it whole; 0 when it cannot be
// read.
inline std::size_t ReadAndParseWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat status {};
  std::string bytes;
  if (fstat(fd, &status) == 0) bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, &bytes[got], bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  const platform::ini::Document document = platform::ini::Document::FromBytes(bytes);
  std::size_t entries = 0;
  for (std::size_t i = 0; i < document.section_count(); ++i) {
    entries += document.section(i).entries().size();
  }
  return entries;
}

}  // namespace velmor::bench
