// text_encoding.h: the host's 8-bit text as UTF-8, for output that must be UTF-8 (JSON).
#pragma once

#include <string>

namespace velmor::platform {

// Windows: text in the ANSI code page converted to UTF-8 (bytes that are no character of the
// code page come out as U+FFFD). Linux: the text as it is, since the host's text is UTF-8.
std::string HostTextToUtf8(const std::string& text);

// Whether every byte of text belongs to a character of the host's encoding, so that
// HostTextToUtf8 carries it whole. Linux: well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF). Windows: the ANSI code page converts it without an error.
bool IsWholeHostText(const std::string& text);

}  // namespace velmor::platform
