// child_run_posix.h: a program run as a child with bytes for its standard input and both
// outputs caught, waited for or left running in the background.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmor::test {

struct ChildRun {
  // The exit status; -1 when it could not start, did not end within the limit (then it was
  // killed) or ended by a signal.
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs arguments (the program found on PATH unless it has a '/'), writes input to its standard
// input and closes it, and waits at most limit for its end.
ChildRun RunChild(const std::vector<std::string>& arguments, const std::string& input,
                  std::chrono::milliseconds limit);

// A child that runs while the test goes on: its input is empty (or the file in_path), its
// outputs go to files.
class BackgroundChild {
 public:
  BackgroundChild(const std::vector<std::string>& arguments, const std::string& out_path,
                  const std::string& err_path, const std::string& in_path = "/dev/null");
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;
  bool started() const { return pid_ > 0; }
  bool running();
  // Sends it a signal while it runs.
  void Signal(int number);
  // Its exit status, or -1 when it did not exit by itself within limit (then it is killed).
  int Wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace velmor::test
