// file_access.h: the file questions of the emulator launch: whether a path exists as a started
// program would see it, and reading a file another program may still be writing.
#pragma once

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

}  // namespace velmor::platform
