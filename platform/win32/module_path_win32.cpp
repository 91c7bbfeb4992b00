// module_path_win32.cpp: the host executable's path from GetModuleFileNameA.
#include <windows.h>

#include "platform/module_path.h"

namespace velmor::platform {

std::string HostExecutablePath() {
  // 261 bytes with a size of 260: the last byte stays NUL even when the path is cut.
  char buffer[261] = {};
  GetModuleFileNameA(nullptr, buffer, 260);
  return std::string(buffer);
}

}  // namespace velmor::platform
