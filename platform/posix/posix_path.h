// posix_path.h: paths from the host or the catalog, in the form the Linux calls take.
#pragma once

#include <string>

namespace velmor::platform {

// path with every separator (platform/text.h: "/" and "\") written as "/", so that a path
// written for Windows serves here too.
std::string PosixPath(std::string path);

// The folder part of a "/" path: "." when it has none, "/" for a file in the root.
std::string FolderOf(const std::string& path);
// The last component of a "/" path.
std::string LastComponent(const std::string& path);
// name in folder; folder alone when name is empty, name alone when folder is empty or name
// is absolute.
std::string JoinPosix(const std::string& folder, const std::string& name);

}  // namespace velmor::platform
