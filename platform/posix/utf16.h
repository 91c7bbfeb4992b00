// utf16.h: the transcoding of UTF-16 profile files, which the host reads and writes as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace velmor::platform {

// UTF-16 bytes (no byte-order mark) as UTF-8 text. A lone surrogate becomes U+FFFD; an odd
// last byte is not a character and is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian);

// UTF-8 text as UTF-16 bytes (no byte-order mark); an invalid byte becomes U+FFFD.
std::string Utf8ToUtf16(std::string_view text, bool big_endian);

}  // namespace velmor::platform
