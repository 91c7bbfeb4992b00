// text_encoding_posix.cpp: Linux text is UTF-8 already.
#include "platform/text_encoding.h"

namespace velmor::platform {

std::string HostTextToUtf8(const std::string& text) { return text; }

}  // namespace velmor::platform
