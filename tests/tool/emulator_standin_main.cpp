// emulator_standin_main.cpp: stands in for QEMU where a test starts an emulator and stops it:
// it runs as QEMU does, under the title QEMU gives its window, "QEMU (" + the -name value + ")".
// A kernel command line holding "stubborn" makes it ignore the polite request to end.
#include <string>

#include "tests/tool/emulator_standin.h"

int main(int argc, char** argv) {
  std::string name;
  bool stubborn = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-name" && i + 1 < argc) name = argv[i + 1];
    if (argument.find("stubborn") != std::string::npos) stubborn = true;
  }
  // A stand-in nobody stops ends by itself, so a failed test leaves nothing running for long.
  velmor::test::ShowUntilClosed("QEMU (" + name + ")", stubborn, std::chrono::seconds(120));
  return 0;
}
