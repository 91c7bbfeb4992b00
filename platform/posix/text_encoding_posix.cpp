// text_encoding_posix.cpp: Linux text is UTF-8 already.
#include "platform/text_encoding.h"

namespace velmor::platform {

// Passes host text through unchanged, and tests whether a string consists of complete UTF-8
// sequences by taking the length and the permitted second byte from each lead byte.
std::string HostTextToUtf8(const std::string& text) { return text; }

bool IsWholeHostText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong below
      if (lead == 0xED) high = 0x9F;  // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // A lower second byte would spell a code under U+10000; after F4, one above 0x8F would pass
      // U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end fails; empty text passes.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace velmor::platform
