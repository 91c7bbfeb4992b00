// emulator_stop.h: the emulators of a configuration that run now, and stopping them, for stop
// and for rm --force alike.
#pragma once

#include <string>
#include <vector>

#include "Velmor.h"
#include "platform/running_emulator.h"
#include "tools/velmor/context.h"
#include "tools/velmor/output.h"

namespace velmor::tool {

// The configuration's emulators, found by the working directory, program, name and title.
std::vector<platform::RunningEmulator> RunningEmulators(const Context& context,
                                                        const EmulatorOptions& record);

// Stops each emulator (politely, then forcibly), saying on standard output how each ended
// unless json; returns [{"pid", "outcome": "ended" | "forced" | "failed"}] and sets *failed
// when one still runs.
Json StopEmulators(const Context& context, const std::string& name,
                   const std::vector<platform::RunningEmulator>& running, bool* failed);

}  // namespace velmor::tool
