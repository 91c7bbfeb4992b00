// emulator_lookup.h: the emulator program and window title of a configuration, as the start
// sequence looks them up, and its emulators that run now.
#pragma once

#include <string>
#include <vector>

#include "Velmor.h"
#include "platform/running_emulator.h"
#include "tools/velmor/context.h"

namespace velmor::tool {

// "exec" of the architecture's "%s_qemu" section ("" when there is none).
std::string EmulatorProgram(const Context& context, const EmulatorOptions& record);

// The window title formed from the "title" template and the configuration name ("" without a
// template).
std::string EmulatorTitle(const Context& context, const EmulatorOptions& record);

// The emulators of the configuration that run now in this working directory.
std::vector<platform::RunningEmulator> RunningEmulators(const Context& context,
                                                        const EmulatorOptions& record);

}  // namespace velmor::tool
