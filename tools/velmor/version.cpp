// version.cpp: the version the build gives the tool.
#include "tools/velmor/version.h"

namespace velmor::tool {

const char* LibraryVersion() {
  // The project's version from CMake; "unversioned" while the project declares none.
  return VELMOR_TOOL_PROJECT_VERSION[0] != '\0' ? VELMOR_TOOL_PROJECT_VERSION : "unversioned";
}

}  // namespace velmor::tool
