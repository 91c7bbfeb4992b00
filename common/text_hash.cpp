// text_hash.cpp: FNV-1a, 64 bits.
#include "common/text_hash.h"

#include <cstdint>

namespace velmor::common {

std::string TextHash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  for (int shift = 60; shift >= 0; shift -= 4) digits += kHex[(hash >> shift) & 0xF];
  return digits;
}

}  // namespace velmor::common
