// standard_output_win32.cpp: the C runtime's descriptor 1 and the process's standard output
// handle both made standard error's, the old ones kept aside.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/standard_output.h"

namespace velmor::platform {

// Holds what is needed to undo the redirection and undoes it when the last shared_ptr goes.
// SendStandardOutputToError flushes stdout before the switch, so text buffered earlier still
// reaches the old output; the destructor flushes before switching back, so later text goes to
// standard error.
struct RedirectedStandardOutput {
  RedirectedStandardOutput(int descriptor, HANDLE handle)
      : saved_descriptor(descriptor), saved_handle(handle) {}
  ~RedirectedStandardOutput() {
    std::fflush(stdout);
    _dup2(saved_descriptor, 1);
    _close(saved_descriptor);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_handle);
  }
  RedirectedStandardOutput(const RedirectedStandardOutput&) = delete;
  RedirectedStandardOutput& operator=(const RedirectedStandardOutput&) = delete;
  int saved_descriptor;
  HANDLE saved_handle;
};

std::shared_ptr<const RedirectedStandardOutput> SendStandardOutputToError() {
  std::fflush(stdout);
  int saved = _dup(1);
  if (saved < 0) return nullptr;
  // _dup2 returns 0 on success, unlike POSIX dup2, which returns the new descriptor.
  if (_dup2(2, 1) != 0) {
    _close(saved);
    return nullptr;
  }
  auto redirected =
      std::make_shared<RedirectedStandardOutput>(saved, GetStdHandle(STD_OUTPUT_HANDLE));
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  return redirected;
}

}  // namespace velmor::platform
