// standard_output_posix.cpp: descriptor 1 made a copy of descriptor 2, the old one kept aside.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/unique_fd.h"
#include "platform/standard_output.h"

namespace velmor::platform {

// Points descriptor 1 at descriptor 2 until the last shared owner lets go, when the destructor
// puts the saved copy back; both switches flush stdout first, so buffered text reaches the target
// it was written for.
struct RedirectedStandardOutput {
  explicit RedirectedStandardOutput(int saved) : saved_output(saved) {}
  ~RedirectedStandardOutput() {
    std::fflush(stdout);
    dup2(saved_output.get(), STDOUT_FILENO);
  }
  RedirectedStandardOutput(const RedirectedStandardOutput&) = delete;
  RedirectedStandardOutput& operator=(const RedirectedStandardOutput&) = delete;
  UniqueFd saved_output;
};

std::shared_ptr<const RedirectedStandardOutput> SendStandardOutputToError() {
  std::fflush(stdout);
  int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return nullptr;
  auto redirected = std::make_shared<RedirectedStandardOutput>(saved);
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // With -1 saved, the destructor's dup2 fails and leaves descriptor 1 as it is.
    redirected->saved_output.reset();
    return nullptr;
  }
  return redirected;
}

}  // namespace velmor::platform
