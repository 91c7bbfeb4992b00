// system_message.h: the system's own words for an error code, for messages that say why.
#pragma once

#include <windows.h>

#include <string>

namespace velmor::platform {

// FormatMessage's text for code, without the closing full stop and line break; "error N" when
// the system has none.
std::string SystemMessage(DWORD code);

}  // namespace velmor::platform
