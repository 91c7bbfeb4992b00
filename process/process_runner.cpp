// process_runner.cpp: the four operations, over the platform's process functions.
#include "process/process_runner.h"

#include <chrono>
#include <cstring>

#include "process/command_line.h"
#include "process/program_start.h"

namespace velmor::process {

// Turns a program, its parameters and a directory into one ProgramStart and passes it to the
// platform call that fits the wanted wait: until the end with or without output, for a limited
// time, or not at all. The two Run functions turn an empty directory into none, while the Shell
// functions pass on what they are given.
std::string BuildCommandLine(const std::string& program, const std::string& parameters) {
  std::string command_line;
  command_line.reserve(program.size() + parameters.size() + 3);
  command_line.push_back('"');
  command_line += program;
  command_line += "\" ";
  command_line += parameters;
  return command_line;
}

// The parameters go along in two forms made from the same text. With -x "c d" the command line
// keeps the quotes as typed, while arguments holds -x and c d. The program itself is not among the
// arguments.
platform::ProgramStart MakeProgramStart(const std::string& program, const std::string& parameters,
                                        const std::optional<std::string>& directory) {
  platform::ProgramStart start;
  start.program = program;
  start.parameters = parameters;
  start.command_line = BuildCommandLine(program, parameters);
  start.arguments = SplitCommandLine(parameters);
  start.directory = directory;
  return start;
}

// The search is bounded by size, so the chunk needs no terminator: the five bytes a, b, NUL, c, d
// give 2, and a chunk without a NUL gives its full size.
std::size_t TextLength(const char* chunk, std::size_t size) {
  const void* nul = std::memchr(chunk, '\0', size);
  return nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - chunk);
}

namespace {

// Process creation takes no directory for an empty one: the child starts in the host's.
std::optional<std::string> CreationDirectory(const std::string& directory) {
  if (directory.empty()) return std::nullopt;
  return directory;
}

}  // namespace

void RunCaptureOutput(const std::string& program, const std::string& parameters,
                      const std::string& directory, std::string& output) {
  std::string captured;
  bool started = platform::RunCapturingOutput(
      MakeProgramStart(program, parameters, CreationDirectory(directory)), kCaptureChunkBytes,
      [&captured](const char* chunk, std::size_t size) {
        // Each chunk is cut on its own: bytes after a NUL are dropped up to the end of that chunk,
        // and the next chunk is appended again.
        captured.append(chunk, TextLength(chunk, size));
      });
  // The caller's text changes only when the program ran; then it is exactly what it wrote.
  if (started) output = std::move(captured);
}

void RunAndWait(const std::string& program, const std::string& parameters,
                const std::string& directory) {
  platform::RunWaiting(MakeProgramStart(program, parameters, CreationDirectory(directory)));
}

void RunElevatedAndWait(const std::string& program, const std::string& parameters,
                        const std::string& directory) {
  platform::RunElevatedWaiting(MakeProgramStart(program, parameters, CreationDirectory(directory)));
}

int ShellStartWatched(const std::string& program, const std::string& parameters,
                      const std::string& directory, const OutputFiles& output,
                      const std::function<void()>& on_look) {
  platform::ProgramStart start = MakeProgramStart(program, parameters, directory);
  start.stdout_path = output.stdout_path;
  start.stderr_path = output.stderr_path;
  std::optional<platform::ShellProgram> started = platform::ShellStart(start);
  if (!started) return 0;
  if (on_look) on_look();
  for (int wait = 0; wait < kWatchWaits; ++wait) {
    if (started->WaitForEnd(kWatchWaitMilliseconds)) return 0;
    if (on_look) on_look();
  }
  return 1;
}

ProvedStart ShellStartProved(const std::string& program, const std::string& parameters,
                             const std::string& directory, const OutputFiles& output,
                             const std::function<bool()>& proved, unsigned limit_ms) {
  platform::ProgramStart start = MakeProgramStart(program, parameters, directory);
  start.stdout_path = output.stdout_path;
  start.stderr_path = output.stderr_path;
  std::optional<platform::ShellProgram> started = platform::ShellStart(start);
  if (!started) return ProvedStart::kNotStarted;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    if (started->WaitForEnd(kProofPollMilliseconds)) return ProvedStart::kEnded;
    if (proved()) return ProvedStart::kProved;
    if (std::chrono::steady_clock::now() >= until) {
      return started->WaitForEnd(0) ? ProvedStart::kEnded : ProvedStart::kUnproved;
    }
  }
}

void ShellOpenHidden(const std::string& program, const std::string& parameters,
                     const std::optional<std::string>& directory) {
  platform::ShellOpen(MakeProgramStart(program, parameters, directory));
}

bool ShellOpenWaited(const std::string& program, const std::string& parameters,
                     const std::optional<std::string>& directory, unsigned limit_ms) {
  std::optional<platform::ShellProgram> started =
      platform::ShellOpenWatchable(MakeProgramStart(program, parameters, directory));
  // A failed start leaves the optional empty, and the result is false without any wait.
  return started && started->WaitForEnd(limit_ms);
}

}  // namespace velmor::process
