// emulator_identity.h: what identifies a configuration's running emulator, made in one place
// for the start, the pre-flight, ps, stop, rm and the serial line's wait alike.
#pragma once

#include <string>
#include <vector>

#include "Velmor.h"
#include "platform/running_emulator.h"

namespace velmor::launch {

// The working directory, the program the catalog names for the record's architecture, the
// name as the emulator receives it after -name (commas doubled), the window title and the
// folder's note of the emulator's process (OwnFiles::process_note).
platform::EmulatorIdentity EmulatorIdentityOf(const std::string& work_dir,
                                              const std::string& ini_path,
                                              const EmulatorOptions& record);

// The configuration's emulators that run now (platform::FindRunningEmulators of its identity).
std::vector<platform::RunningEmulator> RunningEmulatorsOf(const std::string& work_dir,
                                                          const std::string& ini_path,
                                                          const EmulatorOptions& record);

// The first of the emulators that is another user's and may be the configuration's (it cannot
// be inspected, platform::RunningEmulator::of_another_user); nullptr when none is. Such a
// board is neither this user's to stop nor absent: stop, rm and start refuse while it runs.
const platform::RunningEmulator* AnotherUsersEmulator(
    const std::vector<platform::RunningEmulator>& running);

}  // namespace velmor::launch
