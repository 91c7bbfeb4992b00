// emulator_stop.h: the emulators of a configuration that run now, and stopping them, for stop
// and for rm --force alike.
#pragma once

#include <cstdint>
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

// "a board of another user may be running it (process PID ...)": what is known of another
// user's process that may be the board's emulator (launch::AnotherUsersEmulator).
std::string AnotherUsersBoard(const std::string& name, std::uint64_t pid);

// Throws the Failure "'NAME' <not_done>: <AnotherUsersBoard>; <advice>" when one of running is
// another user's and may be the board's: this user can neither see whether it is the board's
// nor stop it, and so changes nothing.
void RefuseAnotherUsersBoard(const std::string& name,
                             const std::vector<platform::RunningEmulator>& running,
                             const std::string& not_done, const std::string& advice);

// Stops each emulator (politely, then forcibly), saying on standard output how each ended
// unless json; returns [{"pid", "outcome": "ended" | "forced" | "failed"}] and sets *failed
// when one still runs.
Json StopEmulators(const Context& context, const std::string& name,
                   const std::vector<platform::RunningEmulator>& running, bool* failed);

}  // namespace velmor::tool
