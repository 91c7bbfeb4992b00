// module_path_posix.cpp: the host executable's path from /proc/self/exe.
#include <unistd.h>

#include "platform/module_path.h"

namespace velmor::platform {

std::string HostExecutablePath() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0) return std::string();
  // Cut at 260 bytes, as the Windows side's 260-byte buffer does.
  if (length > 260) length = 260;
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace velmor::platform
