// text_win32.cpp: characters of the ANSI code page, "\" as separator.
#include <windows.h>

#include "platform/text.h"

namespace velmor::platform {

std::size_t CharLength(const char* text, std::size_t available) {
  if (available >= 2 && text[1] != '\0' && IsDBCSLeadByte(static_cast<BYTE>(text[0]))) return 2;
  return 1;
}

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\'; }

bool IsAbsolutePath(const std::string& path) {
  if (path.empty()) return false;
  return path[0] == '\\' || path[0] == '/' || (path.size() >= 2 && path[1] == ':');
}

}  // namespace velmor::platform
