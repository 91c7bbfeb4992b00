// text.h: how the host's 8-bit text is stepped through and how paths are separated.
#pragma once

#include <cstddef>
#include <string>

namespace velmor::platform {

// Number of bytes of the character that starts at text, given that available bytes (>= 1)
// follow. Windows: 2 for a lead byte of the ANSI code page with a second byte after it, else 1.
// Linux: the length of a complete UTF-8 sequence, 1 for any byte that does not start one.
std::size_t CharLength(const char* text, std::size_t available);

// The separator used when joining paths: "\" on Windows, "/" on Linux.
char PathSeparator();

// Whether c separates path components: "\" on Windows; "/" and "\" on Linux, so that a
// catalog written for Windows serves both.
bool IsPathSeparator(char c);

// Whether path is not taken relative to a folder: Linux, it begins with a separator; Windows,
// it is rooted or has a drive.
bool IsAbsolutePath(const std::string& path);

}  // namespace velmor::platform
