// run_program_posix.cpp: runs a program to its end, for the test that drives the Windows builds.
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "tests/interop/run_program.h"

extern char** environ;

namespace velmor::test {

int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmor::test
