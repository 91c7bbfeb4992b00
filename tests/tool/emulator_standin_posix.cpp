// emulator_standin_posix.cpp: a process that only waits; SIGTERM ends it as it ends QEMU.
#include <thread>

#include "tests/tool/emulator_standin.h"

namespace velmor::test {

void ShowUntilClosed(const std::string&, std::chrono::seconds limit) {
  std::this_thread::sleep_for(limit);
}

}  // namespace velmor::test
