// multibyte.cpp: the sample characters differ by platform because the encodings do.
#include "tests/support/multibyte.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velmor::test {

bool HasMultiByteText() {
#if defined(_WIN32)
  return IsDBCSLeadByte(0x95) != FALSE;
#else
  return true;
#endif
}

std::string TwoByteChar() {
#if defined(_WIN32)
  return "\x95\x5C";
#else
  return "\xC3\xA9";
#endif
}

}  // namespace velmor::test
