// text_hash.h: a short fixed-length name for a text, for file names and fingerprints.
#pragma once

#include <string>

namespace velmor::common {

// The 64-bit FNV-1a hash of the text's bytes as 16 lower-case hex digits.
std::string TextHash(const std::string& text);

}  // namespace velmor::common
