// tool_runner.h: the built velmor tool run as a child process, its output and exit code caught.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace velmor::test {

struct ToolRun {
  int exit_code = -1;  // -1: it could not run, did not end in time, or did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs the tool with arguments, in the test's current directory, and waits for its end at
// most limit (then it is killed and exit_code is -1). Its standard input: input through a pipe
// that ends after it, or the null device when input is null.
ToolRun RunTool(const std::vector<std::string>& arguments,
                std::chrono::milliseconds limit = std::chrono::seconds(120),
                const std::string* input = nullptr);

// Runs the tool as RunTool does while it cannot read the file at path, which must exist: on
// Linux the file keeps no permission for the time of the run, and as root the tool runs without
// the capabilities that pass over file permissions; on Windows the test holds the file open and
// shares nothing of it. exit_code -1 and err saying why when that cannot be arranged.
ToolRun RunToolUnableToRead(const std::vector<std::string>& arguments, const std::string& path);

#ifndef _WIN32
// The user id of the ordinary user the tests run the tool as: "nobody".
inline constexpr long kOrdinaryUserId = 65534;

// The tool as the ordinary user can start it: the build's own when every folder above it lets
// others in, else a copy with its library in a folder of this process's own (root's home is
// closed to others on a new machine, and a checkout may live there).
const std::string& OrdinaryUserToolProgram();

// Runs the tool as RunTool does, as the ordinary user (kOrdinaryUserId, its group, no other
// groups, no capabilities) through setpriv. exit_code -1 and err saying why when that cannot
// be arranged.
ToolRun RunToolAsOrdinaryUser(const std::vector<std::string>& arguments,
                              const std::string* input = nullptr,
                              std::chrono::milliseconds limit = std::chrono::seconds(120));

// Runs a shell command line (/bin/sh -c), as root or as the ordinary user, with standard input
// from the null device, at most limit.
ToolRun RunShellLine(const std::string& line, bool as_ordinary_user,
                     std::chrono::milliseconds limit);
#endif

// A TCP port of the loopback address that nothing listens on now.
std::string FreeLoopbackPort();

// The emulator stand-in program, as the code under test names a program (a Windows path under
// Wine).
std::string StandInProgramPath();

// "" when the stand-in can show what the platform finds an emulator by; else what is missing
// (Windows: a window, which under Wine needs an X display).
std::string StandInUnavailableReason();

}  // namespace velmor::test
