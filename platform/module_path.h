// module_path.h: where the host's executable file lies.
#pragma once

#include <string>

namespace velmor::platform {

// Full path of the host process's executable, at most 260 bytes (a longer one is cut, as
// GetModuleFileNameA with a 260-byte buffer cuts it). Empty when it cannot be found.
std::string HostExecutablePath();

}  // namespace velmor::platform
