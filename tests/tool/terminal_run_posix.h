// terminal_run_posix.h: the tool run on a pseudo-terminal of the test's own (its standard
// input, output and error, and its controlling terminal), for what only a terminal shows: its
// mode, and the keys the terminal turns into signals.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmor::test {

class TerminalRun {
 public:
  // Starts the tool with arguments in a session of its own on a new terminal.
  explicit TerminalRun(const std::vector<std::string>& arguments);
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Empty when it runs; else why it could not start.
  const std::string& failure() const { return failure_; }

  // Reads what the tool writes until text has appeared, at most bound; false when it has not.
  bool ReadUntil(const std::string& text, std::chrono::milliseconds bound);
  // Everything read so far.
  const std::string& seen() const { return seen_; }

  // Types bytes on the terminal's keyboard.
  void Type(const std::string& bytes);

  // Whether the terminal is in its usual mode (line editing and echo on) now.
  bool Cooked() const;
  // Waits at most bound until the terminal has left its usual mode; false when it has not.
  bool WaitRaw(std::chrono::milliseconds bound) const;

  // Sends the signal to the tool alone.
  void Signal(int signal_number);
  // Waits at most bound for the tool's end, reading on meanwhile; its exit code, 128 + the
  // signal that ended it, or -1 when it is still running.
  int WaitEnd(std::chrono::milliseconds bound);

 private:
  pid_t pid_ = -1;
  int code_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::string failure_;
  std::string seen_;
};

}  // namespace velmor::test
