// interop_main.cpp: velmor_interop write DIR | dump DIR OUTFILE | blanks DIR, run by another
// build's test.
#include <cstdio>
#include <cstring>
#include <string>

#include "Velmor.h"
#include "tests/interop/interop_records.h"
#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  SetCurrentWorkPath(argv[2]);
  if (std::strcmp(argv[1], "write") == 0) {
    velmor::test::WriteInteropRecords();
    return 0;
  }
  if (std::strcmp(argv[1], "blanks") == 0) {
    // Each case in its own folder DIR/blankN, which holds the catalog already.
    for (int i = 0; i < velmor::test::BlankEndedSaveCases(); ++i) {
      std::string dir = std::string(argv[2]) + "/blank" + std::to_string(i);
      SetCurrentWorkPath(dir.c_str());
      velmor::test::WriteBlankEndedSave(i);
    }
    return 0;
  }
  if (std::strcmp(argv[1], "dump") == 0 && argc >= 4) {
    return velmor::test::WriteFileBytes(argv[3], velmor::test::DumpThroughExports()) ? 0 : 1;
  }
  return 2;
}
