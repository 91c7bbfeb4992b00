// text_posix.cpp: text is UTF-8; "/" joins paths and "\" from a Windows catalog separates too.
#include "platform/text.h"

namespace velmor::platform {

std::size_t CharLength(const char* text, std::size_t available) {
  unsigned char lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (length > available) return 1;
  // Only a complete sequence counts as one character; a broken one is stepped byte by byte.
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && IsPathSeparator(path[0]); }

}  // namespace velmor::platform
