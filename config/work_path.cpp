// work_path.cpp: the working directory, resolved afresh at every use.
#include "config/work_path.h"

#include "config/ini_layout.h"
#include "platform/module_path.h"
#include "platform/text.h"

namespace velmor::config {
namespace {

// The one piece of state the library keeps between calls; the host sets it, every call reads it.
std::string& WorkPath() {
  static std::string work_path;
  return work_path;
}

}  // namespace

void SetWorkPath(const char* path) { WorkPath() = path == nullptr ? std::string() : path; }

std::string DirectoryOf(const std::string& path) {
  std::size_t last = std::string::npos;
  std::size_t pos = 0;
  while (pos < path.size()) {
    if (platform::IsPathSeparator(path[pos])) last = pos;
    pos += platform::CharLength(path.data() + pos, path.size() - pos);
  }
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

std::string GetWorkDirectory() {
  if (!WorkPath().empty()) return WorkPath();
  return DirectoryOf(platform::HostExecutablePath());
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  std::string joined = directory;
  joined += platform::PathSeparator();
  joined += name;
  return joined;
}

std::string GetIniFilePath() { return JoinPath(GetWorkDirectory(), kIniFileName); }

std::string GetDrvDirectory() { return JoinPath(GetWorkDirectory(), kDrvFolderName); }

}  // namespace velmor::config
