// emulator_standin_posix.cpp: a process that only waits; SIGTERM ends it as it ends QEMU.
#include <signal.h>

#include <thread>

#include "tests/tool/emulator_standin.h"

namespace velmor::test {

void ShowUntilClosed(const std::string&, bool stubborn, std::chrono::seconds limit) {
  if (stubborn) signal(SIGTERM, SIG_IGN);
  std::this_thread::sleep_for(limit);
}

}  // namespace velmor::test
