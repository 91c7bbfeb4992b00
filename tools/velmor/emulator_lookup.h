// emulator_lookup.h: the emulator program of a configuration, as the start sequence looks it
// up.
#pragma once

#include <string>

#include "Velmor.h"
#include "tools/velmor/context.h"

namespace velmor::tool {

// "exec" of the architecture's "%s_qemu" section ("" when there is none).
std::string EmulatorProgram(const Context& context, const EmulatorOptions& record);

}  // namespace velmor::tool
