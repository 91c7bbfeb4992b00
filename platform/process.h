// process.h: starting outside programs: by process creation (captured or waited for) and by
// the shell (watched or not waited for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmor::platform {

// One program to start, in the forms each platform needs. The caller fills every field.
struct ProgramStart {
  // The program path as the caller gave it.
  std::string program;
  // The parameter text as the caller built it (what the Windows shell receives).
  std::string parameters;
  // The program in double quotes, a blank, then the parameter text (what Windows process
  // creation receives).
  std::string command_line;
  // The parameter text split by the Windows C runtime's rules: on Linux the arguments after
  // the program, so that one text means the same arguments on both platforms.
  std::vector<std::string> arguments;
  // The working directory; absent: the host's current directory. Windows receives an empty
  // one as it is; Linux takes it as the host's current directory too.
  std::optional<std::string> directory;
  // Where a shell start puts the program's standard output and standard error. Linux makes
  // each file anew (a link planted at the path never redirects it; when no regular file can
  // be made there, or no path is given, that output is discarded). Windows ignores them: the
  // program writes its own files.
  std::optional<std::string> stdout_path;
  std::optional<std::string> stderr_path;
};

// Receives one piece of a program's output: size bytes at data (at most the chunk size asked
// for). The bytes are valid only during the call.
using OutputChunk = std::function<void(const char* data, std::size_t size)>;

// Starts the program hidden, without a console window and without standard input, its standard
// output and standard error in one pipe, and hands on_chunk what the pipe delivers, read while
// the program runs, at most max_chunk bytes at a time, until every writer has closed the pipe;
// then waits, without limit, until the program has ended. A relative program is found against
// the host's current directory, not the child's, as Windows process creation finds it (a bare
// name not there on the search path). Returns false, without calling on_chunk, when the
// program could not be started.
bool RunCapturingOutput(const ProgramStart& start, std::size_t max_chunk,
                        const OutputChunk& on_chunk);

// Starts the program shown (Linux: on the host's terminal, whose standard handles it inherits)
// and waits, without limit, until it has ended; the program is found as by RunCapturingOutput.
// Returns false when it could not be started.
bool RunWaiting(const ProgramStart& start);

// The same with the rights of an administrator. Windows: the shell's "runas" verb, which asks
// the user to confirm, shown, waited for without limit. Linux: RunWaiting (the caller is root
// already where it needs to be). false when it could not be started (or was declined).
bool RunElevatedWaiting(const ProgramStart& start);

// A program the shell started. It owns what the platform gave to watch it by, which may be
// nothing (Windows: the shell gave no process handle); the program runs on by itself when this
// is destroyed.
class ShellProgram {
 public:
  ShellProgram() = default;
  explicit ShellProgram(std::intptr_t native) : native_(native), owned_(true) {}
  ShellProgram(ShellProgram&& other) noexcept : native_(other.native_), owned_(other.owned_) {
    other.owned_ = false;
  }
  ShellProgram& operator=(ShellProgram&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = other.native_;
      owned_ = other.owned_;
      other.owned_ = false;
    }
    return *this;
  }
  ShellProgram(const ShellProgram&) = delete;
  ShellProgram& operator=(const ShellProgram&) = delete;
  ~ShellProgram() { Close(); }

  // Waits at most timeout_ms milliseconds for the program's end; true only when it has ended
  // (false at once when there is nothing to wait on).
  bool WaitForEnd(unsigned timeout_ms);

 private:
  // Gives back what the platform handed out for the program; the program is not touched.
  void Close();
  std::intptr_t native_ = 0;
  bool owned_ = false;
};

// Starts the program through the shell, hidden, with the directory as its working directory:
// a relative program is found there, a bare name not found there on the search path. Empty
// when the shell failed to start it. On Linux the program's standard output and standard error
// go to the start's output paths.
std::optional<ShellProgram> ShellStart(const ProgramStart& start);

// Whether ShellStart puts the program's standard output and error into the start's output
// paths. Linux: yes. Windows: no, the shell gives the program no say in it (QEMU for Windows
// writes stdout.txt and stderr.txt beside its program itself).
bool ShellStartWritesOutputFiles();

// Whether the host runs the shell (bash) scripts that come with the tool, such as the Linux
// guest's set-up. Linux: yes. Windows: no, they run on a Linux host or in its WSL.
bool ShellScriptsRunOnHost();

// Opens the program through the shell with the verb "open", hidden, and does not wait; found as
// by ShellStart. Nothing is reported. On Linux the program is never left a zombie in the host.
void ShellOpen(const ProgramStart& start);

// Opens the program as ShellOpen does, and hands back what to wait for its end by. Empty when
// the shell failed to start it.
std::optional<ShellProgram> ShellOpenWatchable(const ProgramStart& start);

}  // namespace velmor::platform
