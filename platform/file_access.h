// file_access.h: the file questions of the emulator launch: whether a path exists as a started
// program would see it, reading a file another program may still be writing, and the output
// files of a start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmor::platform {

// Whether a file or folder exists at path; a relative path is taken in directory (the working
// directory of the programs that will use it). Linux: "\" counts as "/" in directory only; in
// path it is what the programs receive, a plain character.
// A symbolic link stands there even when what it points to is missing (Linux: lstat; Windows:
// GetFileAttributesA, which describes the link itself).
bool ExistsFrom(const std::string& directory, const std::string& path);

// The whole file as bytes, opened for reading without denying others reading, writing or
// deleting it; nothing when it does not open. Linux: "\" counts as "/".
std::optional<std::string> ReadSharedFile(const std::string& path);

// At most the first size bytes of the file, opened as ReadSharedFile opens it; nothing when it
// does not open.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t size);

// Makes the file at path anew with bytes (whatever stood there, a link included, is replaced,
// never written through); false when it could not.
bool WriteNewFile(const std::string& path, const std::string& bytes);

// A moment on the file system's clock, in the platform's units, and the last write of a file on
// it (nothing when the file does not open).
using FileTime = long long;
FileTime FileTimeNow();
std::optional<FileTime> LastWriteTime(const std::string& path);
// One second in those units.
FileTime FileTimeSecond();

// What tells one version of the file at path from another without reading it: Linux its device,
// inode, size and the times of its last write and last change (a change time no program can set
// back); Windows its size, creation and last-write times. Nothing when there is no such file.
std::optional<std::string> FileStamp(const std::string& path);

// Why the file at path cannot be opened for reading, in the system's words; "" when it can.
std::string WhyNotReadable(const std::string& path);

// Why the file at path may not be changed, in the system's words; "" when nothing is seen to
// stop a writer. A file without any write permission (Windows: with the read-only attribute)
// is read-only to every writer, the administrator too. Nothing is changed.
std::string WhyNotWritable(const std::string& path);

// The bytes of a growing file from offset to its end, opened as ReadSharedFile opens it, and
// the file's size when it was read (less than offset: the file was started anew).
struct FileTail {
  std::string bytes;
  std::uint64_t size = 0;
};
std::optional<FileTail> ReadSharedFileFrom(const std::string& path, std::uint64_t offset);

// Deletes the file at path when there is one; false when one stays.
bool RemoveFileIfPresent(const std::string& path);

// Lets the file at path be run as a program. Linux: the permission to run it is added for its
// owner, its group and the others; false when it could not be. Windows: a program runs by its
// name's extension; nothing is changed, true.
bool AllowRunning(const std::string& path);

}  // namespace velmor::platform
