// posix_path.cpp: one separator rule for every Linux path the library hands to the system.
#include "platform/posix/posix_path.h"

#include "platform/text.h"

namespace velmor::platform {

std::string PosixPath(std::string path) {
  for (char& c : path) {
    if (IsPathSeparator(c)) c = '/';
  }
  return path;
}

// Only '/' is searched for, so a path with backslashes must pass through PosixPath first.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/x" the slash is at 0 and the cut would be empty, so the root is named outright.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // A trailing slash leaves nothing after it: "a/b/" gives "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPosix(const std::string& folder, const std::string& name) {
  if (folder.empty() || (!name.empty() && name.front() == '/')) return name;
  if (name.empty()) return folder;
  // Keeps "/" and "x" from becoming "//x".
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace velmor::platform
