// program_search_posix.cpp: the program a shell start runs, resolved as the process runner
// resolves it (a "\" in the catalog's text counts as "/").
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/program_search.h"

namespace velmor::platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& directory, const std::string& program) {
  std::string path = program;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return std::nullopt;
  if (path.front() == '/') {
    if (IsExecutableFile(path)) return path;
    return std::nullopt;
  }
  std::string candidate = Join(directory, path);
  if (IsExecutableFile(candidate)) return candidate;
  if (path.find('/') != std::string::npos) return std::nullopt;
  const char* search = std::getenv("PATH");
  std::string entries = search != nullptr ? search : "";
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = entries.find(':', begin);
    std::string entry = entries.substr(begin, end == std::string::npos ? end : end - begin);
    // A relative entry is taken in the caller's current directory, as execvp takes it.
    std::string found = Join(entry.empty() ? "." : entry, path);
    if (IsExecutableFile(found)) return found;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return std::nullopt;
}

}  // namespace velmor::platform
