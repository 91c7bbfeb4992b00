// program_search_posix.cpp: where the Linux runner and the shell start find a program: a
// relative one against the right folder (a "\" in the catalog's text counts as "/"), a bare
// name on PATH.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/posix/posix_path.h"
#include "platform/posix/program_search.h"
#include "platform/program_search.h"

namespace velmor::platform {
namespace {

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Doubles the buffer from 4096 bytes for as long as getcwd reports that the path does not fit; any
// other failure, such as a working directory that has been removed, gives an empty string.
std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string ChildDirectory(const ProgramStart& start) {
  return start.directory ? PosixPath(*start.directory) : std::string();
}

// The file type is tested as well because directories usually carry the execute bit too, and
// access alone would accept them.
bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// With the working directory /home/u, the child directory tools and the program emu,
// kChildDirectory tries /home/u/tools/emu first, then emu in each PATH entry in order. An empty or
// absolute program comes back without any look at the disk.
std::string ResolveProgram(const ProgramStart& start, ProgramBase base) {
  std::string program = PosixPath(start.program);
  if (program.empty() || IsAbsolute(program)) return program;
  std::string cwd = CurrentDirectory();
  std::string folder =
      base == ProgramBase::kChildDirectory ? JoinPosix(cwd, ChildDirectory(start)) : cwd;
  std::string candidate = JoinPosix(folder, program);
  // A name with a slash never reaches PATH, and a bare name that exists in the folder wins even
  // when it is not executable.
  if (program.find('/') != std::string::npos || Exists(candidate)) return candidate;
  const char* search = std::getenv("PATH");
  // An unset PATH acts as one empty entry, so the loop still runs once.
  std::string entries = search != nullptr ? search : "";
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = entries.find(':', begin);
    // For "/usr/bin:/bin" the first colon is at 8, which gives "/usr/bin"; begin becomes 9, no
    // further colon is found, and the rest, "/bin", is the last entry.
    std::string entry = entries.substr(begin, end == std::string::npos ? end : end - begin);
    // An empty entry means the current directory, as for execvp.
    std::string found = JoinPosix(JoinPosix(cwd, entry), program);
    if (IsExecutableFile(found)) return found;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return candidate;
}

std::optional<std::string> FindProgram(const std::string& directory, const std::string& program) {
  ProgramStart start;
  start.program = program;
  start.directory = directory;
  std::string path = ResolveProgram(start, ProgramBase::kChildDirectory);
  // ResolveProgram returns a path even for a name found nowhere, so the result has to be tested
  // here.
  if (path.empty() || !IsExecutableFile(path)) return std::nullopt;
  return path;
}

// Unlike FindProgram, this accepts a regular file without execute permission, though a name found
// through PATH has already passed that test.
bool ProgramFileExists(const std::string& directory, const std::string& program) {
  ProgramStart start;
  start.program = program;
  start.directory = directory;
  const std::string path = ResolveProgram(start, ProgramBase::kChildDirectory);
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace velmor::platform
