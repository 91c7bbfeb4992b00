// process_runner.h: the four ways the library starts outside programs.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velmor::process {

// Starts program (quoted as one argument) with parameters, hidden, and collects everything it
// writes to standard output and standard error into output, in pipe order, until it has ended.
// An empty directory means the host's current directory. When the program cannot be started,
// output is left as it was.
void RunCaptureOutput(const std::string& program, const std::string& parameters,
                      const std::string& directory, std::string& output);

// Starts program shown (on Linux: on the host's terminal) and waits until it has ended.
void RunAndWait(const std::string& program, const std::string& parameters,
                const std::string& directory);

// The same with an administrator's rights (Windows: the shell's "runas", which the user
// confirms; Linux: as RunAndWait, the caller being root already).
void RunElevatedAndWait(const std::string& program, const std::string& parameters,
                        const std::string& directory);

// Where a program started through the shell leaves its standard output and standard error
// (Linux; the Windows shell gives the program no say in it, so there it writes its own files).
// Absent: discarded.
struct OutputFiles {
  std::optional<std::string> stdout_path;
  std::optional<std::string> stderr_path;
};

// Starts program through the shell, hidden, with directory as its working directory (a
// relative program is found there, a bare name also on PATH), and watches it for at most
// 10 waits of 100 ms. 1: still running after the watch; 0: not started, or ended in it.
// on_look, when given, is called once the program was started and again after each wait that
// it outlived (the start lets go of what it held once the program shows itself).
int ShellStartWatched(const std::string& program, const std::string& parameters,
                      const std::string& directory, const OutputFiles& output = OutputFiles(),
                      const std::function<void()>& on_look = {});

// How a start watched until a proof went.
enum class ProvedStart { kNotStarted, kEnded, kProved, kUnproved };

// Starts program as ShellStartWatched does, then watches it until proved() says it has proved
// alive (kProved, at once: the watch needs no more time), until it ends (kEnded), or until
// limit_ms milliseconds have passed without a proof while it runs (kUnproved; it runs on).
// proved is called again and again, each call taking a short while at most.
ProvedStart ShellStartProved(const std::string& program, const std::string& parameters,
                             const std::string& directory, const OutputFiles& output,
                             const std::function<bool()>& proved, unsigned limit_ms);

// Opens program through the shell, hidden, and does not wait. No directory: the host's.
void ShellOpenHidden(const std::string& program, const std::string& parameters,
                     const std::optional<std::string>& directory);

// Opens program as ShellOpenHidden does, then waits for its end, at most limit_ms
// milliseconds. True when it was started and ended within the limit; a program still running
// then runs on by itself.
bool ShellOpenWaited(const std::string& program, const std::string& parameters,
                     const std::optional<std::string>& directory, unsigned limit_ms);

}  // namespace velmor::process
