// emulator_lookup.h: the emulator program and window title of a configuration, as the start
// sequence looks them up.
#pragma once

#include <string>

#include "Velmor.h"
#include "tools/velmor/context.h"

namespace velmor::tool {

// "exec" of the architecture's "%s_qemu" section ("" when there is none).
std::string EmulatorProgram(const Context& context, const EmulatorOptions& record);

// The window title formed from the "title" template and the configuration name ("" without a
// template).
std::string EmulatorTitle(const Context& context, const EmulatorOptions& record);

}  // namespace velmor::tool
