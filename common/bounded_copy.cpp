// bounded_copy.cpp: bounded, character-safe copies into fixed-size fields.
#include "common/bounded_copy.h"

#include <cstring>

#include "platform/text.h"

namespace velmor::common {

void BoundedCopy(char* destination, const char* source, std::size_t length, std::size_t n) {
  if (destination == nullptr || n == 0) return;
  if (source == nullptr) length = 0;
  if (length < n) {
    if (length > 0) std::memcpy(destination, source, length);
    std::memset(destination + length, 0, n - length);
    return;
  }
  // Walk whole characters so a multi-byte one that would cross the cut is dropped whole.
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t step = platform::CharLength(source + pos, length - pos);
    if (pos + step > n) break;
    pos += step;
  }
  std::memcpy(destination, source, pos);
  if (pos < n) std::memset(destination + pos, 0, n - pos);
}

void BoundedCopy(char* destination, const char* source, std::size_t n) {
  // Only the first n + 1 bytes matter: whether the source reaches n, and the character at n - 1.
  std::size_t length = source == nullptr ? 0 : BoundedLength(source, n + 4);
  BoundedCopy(destination, source, length, n);
}

std::size_t BoundedLength(const char* text, std::size_t limit) {
  if (text == nullptr) return 0;
  const void* nul = std::memchr(text, 0, limit);
  return nul == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(nul) - text);
}

std::string FieldText(const char* field, std::size_t field_size) {
  return std::string(field, BoundedLength(field, field_size));
}

}  // namespace velmor::common
