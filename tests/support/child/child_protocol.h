// child_protocol.h: what the helper child and the tests agree on: the record
// format, the byte pattern it writes, and the escapes of its text values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmor::test::child {

// Lines of one run in a record file (one run after another, the file is
// appended to):
//   run / exe HEX / cwd HEX / arg HEX (one per argument after argv[0]) / end
inline constexpr const char* kRunLine = "run";
inline constexpr const char* kExeKey = "exe";
inline constexpr const char* kCwdKey = "cwd";
inline constexpr const char* kArgKey = "arg";
inline constexpr const char* kEndLine = "end";

// Suffix of the file beside the child's executable whose lines, when it exists,
// are the actions instead of the command line (so a copy can stand in for a
// program whose parameters the test does not choose).
inline constexpr const char* kScriptSuffix = ".script";

inline std::string HexEncode(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 0xF]);
  }
  return hex;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string HexDecode(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int high = HexDigit(hex[i]);
    int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// The byte at position index of the pattern that --stdout/--stderr N write:
// 16-byte records of 15 hex digits of the record number and a '|', so a lost,
// doubled or moved piece shows. No byte is a line feed (the Windows C runtime
// would turn it into CR LF on stdout) or a NUL.
inline char PatternByte(std::uint64_t index) {
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t record = index / 16;
  unsigned position = static_cast<unsigned>(index % 16);
  if (position == 15) return '|';
  return kDigits[(record >> (4 * (14 - position))) & 0xF];
}

inline std::string Pattern(std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = PatternByte(offset + i);
  return bytes;
}

// Text values of the actions take \\ \n \r \t \0 and \xHH; anything else is
// copied.
inline std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char next = text[++i];
    switch (next) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case '0':
        out.push_back('\0');
        break;
      case 'x':
        if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
          out.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
          i += 2;
        } else {
          out.push_back('\\');
          out.push_back('x');
        }
        break;
      default:
        out.push_back(next);
        break;
    }
  }
  return out;
}

}  // namespace velmor::test::child
