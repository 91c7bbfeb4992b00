// utf16.cpp: UTF-16 (either byte order) to UTF-8 and back, bad units and bytes as U+FFFD.
#include "platform/posix/utf16.h"

namespace velmor::platform {
namespace {

// Transcodes by way of single code points: Utf16ToUtf8 joins surrogate pairs and hands each code
// to AppendUtf8, while Utf8ToUtf16 takes codes from NextUtf8 and writes them as one or two units.
// Malformed input does not stop either direction, since a bad byte or unit yields the replacement
// character and the loop moves on.
constexpr char32_t kReplacement = 0xFFFD;

// The caller must have replaced surrogates already, as they would be encoded here like other
// codes. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[*pos]; an invalid byte gives U+FFFD and is skipped alone.
char32_t NextUtf8(std::string_view text, std::size_t* pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(*pos);
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
  if (length == 1) return text[(*pos)++] & 0x7F;
  if (length == 0 || *pos + length > text.size()) {
    ++*pos;
    return kReplacement;
  }
  // Keeps the payload bits of the lead: for length 3 the mask is 0x0F, so E2 leaves 2.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(*pos + i);
    if ((next & 0xC0) != 0x80) {
      // Stepping over the lead alone lets the following bytes be read afresh: E2 82 41 gives two
      // replacements and then "A".
      ++*pos;
      return kReplacement;
    }
    code = code << 6 | (next & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses codes written longer than needed: E0 80 AF decodes to 0x2F, below the 0x800 that three
  // bytes must reach.
  if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
    ++*pos;
    return kReplacement;
  }
  *pos += length;
  return code;
}

}  // namespace

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string text;
  text.reserve(bytes.size() / 2);
  auto unit = [&](std::size_t i) -> char32_t {
    auto lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
    auto hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::size_t count = bytes.size() / 2;  // an odd last byte is not a character
  for (std::size_t n = 0; n < count; ++n) {
    char32_t code = unit(2 * n);
    if (code >= 0xD800 && code < 0xDC00 && n + 1 < count) {
      char32_t low = unit(2 * (n + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the low unit is then skipped as
        // used.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++n;
      }
    }
    // A joined pair is above this range, so only a surrogate without its partner is replaced.
    if (code >= 0xD800 && code < 0xE000) code = kReplacement;
    AppendUtf8(code, &text);
  }
  return text;
}

std::string Utf8ToUtf16(std::string_view text, bool big_endian) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  auto put = [&](char32_t unit) {
    char lo = static_cast<char>(unit & 0xFF);
    char hi = static_cast<char>(unit >> 8);
    bytes.push_back(big_endian ? hi : lo);
    bytes.push_back(big_endian ? lo : hi);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t code = NextUtf8(text, &pos);
    if (code >= 0x10000) {
      // The reverse split: U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D and lower
      // ten DE00.
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
  }
  return bytes;
}

}  // namespace velmor::platform
