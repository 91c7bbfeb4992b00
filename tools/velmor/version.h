// version.h: the library version that --version prints.
#pragma once

namespace velmor::tool {

const char* LibraryVersion();

}  // namespace velmor::tool
