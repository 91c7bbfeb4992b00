// run_program.h: runs a program with arguments to its end.
#pragma once

#include <string>
#include <vector>

namespace velmor::test {

// The program's exit code, or -1 when it could not be run or did not exit normally.
int RunProgram(const std::vector<std::string>& args);

}  // namespace velmor::test
