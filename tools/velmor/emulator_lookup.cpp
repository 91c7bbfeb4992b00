// emulator_lookup.cpp: the launch's own lookups.
#include "tools/velmor/emulator_lookup.h"

#include "launch/program_lookup.h"
#include "tools/velmor/library.h"

namespace velmor::tool {

// The launch code does the lookup, with the same catalog file and the record's architecture, so a
// change to the rule belongs there and not here.
std::string EmulatorProgram(const Context& context, const EmulatorOptions& record) {
  return launch::GetEmulatorProgramPath(context.ini_path, Text(record.arch, sizeof record.arch));
}

}  // namespace velmor::tool
