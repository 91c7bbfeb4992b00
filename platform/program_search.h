// program_search.h: where a program that the shell is asked to start would be found.
#pragma once

#include <optional>
#include <string>

namespace velmor::platform {

// The file that starting program with directory as its working directory runs, found as the
// shell start finds it: a relative program in directory, a bare name not there on the search
// path (Windows also tries ".exe" and the system folders). Nothing when it is found nowhere.
std::optional<std::string> FindProgram(const std::string& directory, const std::string& program);

// Whether a file stands where the start would look for program, runnable or not (Linux: a
// file without the permission to run it counts; Windows: as FindProgram).
bool ProgramFileExists(const std::string& directory, const std::string& program);

}  // namespace velmor::platform
