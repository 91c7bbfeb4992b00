// program_search_win32.cpp: the program ShellExecuteEx would run: in the directory, else (a
// bare name) on the search path, with ".exe" added when the name has no extension.
#include <windows.h>

#include <vector>

#include "platform/program_search.h"

namespace velmor::platform {
namespace {

// Turns a program name into the path of an existing file, or nothing. FindProgram checks an
// absolute name only where it points; another name is tried under the directory first, and only
// one without a separator goes on to SearchPathA. ProgramFileExists runs the same lookup and drops
// the path.
bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool HasExtension(const std::string& path) {
  std::size_t dot = path.find_last_of('.');
  std::size_t separator = path.find_last_of("\\/");
  // A dot counts only after the last separator: in "v1.2\tool" the dot is at 2 and the separator
  // at 4, so ".exe" may still be added.
  return dot != std::string::npos && (separator == std::string::npos || dot > separator);
}

bool IsAbsolute(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') ||
         (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::optional<std::string> Existing(const std::string& path) {
  if (IsFile(path)) return path;
  if (!HasExtension(path) && IsFile(path + ".exe")) return path + ".exe";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& directory, const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (IsAbsolute(program)) return Existing(program);
  std::string joined = directory.empty() ? program : directory + "\\" + program;
  if (auto found = Existing(joined)) return found;
  if (program.find_first_of("\\/") != std::string::npos) return std::nullopt;
  std::vector<char> buffer(MAX_PATH * 4);
  DWORD length = SearchPathA(nullptr, program.c_str(), ".exe", static_cast<DWORD>(buffer.size()),
                             buffer.data(), nullptr);
  // When the buffer is too small, SearchPathA returns the size it needs, so a length at or above
  // the buffer's size means there is no usable path in it.
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), length);
}

bool ProgramFileExists(const std::string& directory, const std::string& program) {
  return FindProgram(directory, program).has_value();
}

}  // namespace velmor::platform
