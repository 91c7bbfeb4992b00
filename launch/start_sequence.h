// start_sequence.h: starting the emulator of a stored configuration.
#pragma once

#include "process/process_runner.h"

namespace velmor::launch {

// The output files of an emulator program started from the working directory.
process::OutputFiles EmulatorOutputFiles(const std::string& work_dir, const std::string& program);

// Loads the configuration, builds its parameter text with every preparation, and then brings
// its open emulator window to the front or starts the emulator and watches it. 1: an emulator
// runs; 0: name NULL, no program configured, not started, or ended within the watch.
int StartConfiguredEmulator(const char* name);

}  // namespace velmor::launch
