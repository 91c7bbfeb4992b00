// emulator_standin_main.cpp: stands in for QEMU where a test starts an emulator and stops it:
// it runs as QEMU does, under the title QEMU gives its window, "QEMU (" + the -name value + ")".
#include <string>

#include "tests/tool/emulator_standin.h"

int main(int argc, char** argv) {
  std::string name;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "-name") name = argv[i + 1];
  }
  // A stand-in nobody stops ends by itself, so a failed test leaves nothing running for long.
  velmor::test::ShowUntilClosed("QEMU (" + name + ")", std::chrono::seconds(120));
  return 0;
}
