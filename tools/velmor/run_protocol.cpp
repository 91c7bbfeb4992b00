// run_protocol.cpp: frames in and out.
#include "tools/velmor/run_protocol.h"

#include <cstring>

namespace velmor::tool::run {
namespace {

// A decimal number of at most max_digits digits, nothing else.
std::optional<int> Decimal(const std::string& text, std::size_t max_digits) {
  // The length is bounded before the loop so that value cannot overflow: three digits reach 999 at
  // most. Leading zeros pass ("007" gives 7), while a sign or a space is refused.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string EncodeFrame(char type, const char* data, std::size_t size) {
  std::string frame(kHeaderSize + size, '\0');
  frame[0] = type;
  const auto length = static_cast<std::uint32_t>(size);
  // The shifts run 24, 16, 8, 0, so a size of 258 is written as the bytes 0, 0, 1, 2.
  for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
  if (size != 0) std::memcpy(&frame[kHeaderSize], data, size);
  return frame;
}

std::string EncodeFrame(char type, const std::string& payload) {
  return EncodeFrame(type, payload.data(), payload.size());
}

void FrameReader::Add(const char* data, std::size_t size) {
  // Once a header was refused the position in the stream is lost, so later bytes are dropped.
  if (error_.empty()) buffer_.append(data, size);
}

std::optional<Frame> FrameReader::Next() {
  if (!error_.empty() || buffer_.size() < kHeaderSize) return std::nullopt;
  std::uint32_t length = 0;
  // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and would
  // spoil the higher bits of length.
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[1 + i]);
  if (length > kMaxPayload) {
    error_ =
        "a frame of " + std::to_string(length) + " bytes, more than " + std::to_string(kMaxPayload);
    buffer_.clear();
    return std::nullopt;
  }
  // The header stays in the buffer and is decoded again on the next call, once more bytes were
  // added.
  if (buffer_.size() < kHeaderSize + length) return std::nullopt;
  Frame frame{buffer_[0], buffer_.substr(kHeaderSize, length)};
  // Only this frame's bytes go; what follows may be the start of the next one, or several whole
  // ones, so callers ask again before reading more.
  buffer_.erase(0, kHeaderSize + length);
  return frame;
}

std::optional<ProgramEnd> ParseStatus(const std::string& payload) {
  static constexpr char kExit[] = "exit ";
  static constexpr char kSignal[] = "signal ";
  // sizeof counts the terminating NUL, hence the - 1: five characters are compared.
  if (payload.compare(0, sizeof kExit - 1, kExit) == 0) {
    auto code = Decimal(payload.substr(sizeof kExit - 1), 3);
    // Three digits still admit 256 to 999, so the range is checked as well; "exit 256" yields
    // nothing.
    if (code && *code <= 255) return ProgramEnd{false, *code};
  } else if (payload.compare(0, sizeof kSignal - 1, kSignal) == 0) {
    auto number = Decimal(payload.substr(sizeof kSignal - 1), 3);
    if (number && *number >= 1 && *number <= 127) return ProgramEnd{true, *number};
  }
  return std::nullopt;
}

// Signal 9 gives 137. With the range ParseStatus admits, the result stays within 0..255.
int ExitCode(const ProgramEnd& end) { return end.signaled ? 128 + end.number : end.number; }

std::string GuestNameProblem(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "'" + name + "' names no file";
  if (name.size() > kMaxNameBytes) {
    return "a file name longer than " + std::to_string(kMaxNameBytes) + " bytes";
  }
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    return "a file name with '/' or a NUL byte";
  }
  return "";
}

}  // namespace velmor::tool::run
