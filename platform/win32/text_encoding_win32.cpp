// text_encoding_win32.cpp: ANSI code page to UTF-8 through UTF-16.
#include <windows.h>

#include <vector>

#include "platform/text_encoding.h"

namespace velmor::platform {

// Converts in two steps, each calling the API once to measure and once to fill a buffer of that
// length. Lengths are passed explicitly, so no terminating NUL is counted or stored. Empty text
// returns early, because the API rejects a length of 0.
std::string HostTextToUtf8(const std::string& text) {
  if (text.empty()) return text;
  int size = static_cast<int>(text.size());
  int wide_length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide_length <= 0) return std::string();
  std::vector<wchar_t> wide(static_cast<std::size_t>(wide_length));
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), wide_length);
  int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

bool IsWholeHostText(const std::string& text) {
  if (text.empty()) return true;
  // Only measures: the flag makes invalid bytes fail with 0, where the conversion above would
  // substitute a character.
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), nullptr, 0) > 0;
}

}  // namespace velmor::platform
