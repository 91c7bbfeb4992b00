// multibyte.h: multi-byte characters of the platform's 8-bit text, for the tests that check
// no character is ever split. Windows: a double-byte ANSI code page (the test run for it sets a
// Japanese locale, code page 932); Linux: UTF-8.
#pragma once

#include <string>

namespace velmor::test {

// Whether the process's 8-bit text has multi-byte characters at all.
bool HasMultiByteText();

// One two-byte character whose second byte is "\" where the code page allows it (code page
// 932: 0x95 0x5C); on UTF-8, where no such character exists, a plain two-byte one.
std::string TwoByteChar();

}  // namespace velmor::test
