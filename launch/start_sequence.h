// start_sequence.h: starting the emulator of a stored configuration.
#pragma once

namespace velmor::launch {

// Loads the configuration, builds its parameter text with every preparation, and then brings
// its open emulator window to the front, finds its emulator running already, or starts the
// emulator with its own output files and watches it. 1: an emulator runs; 0: name NULL, no
// configuration of that name, no program configured, not started, or ended within the watch.
int StartConfiguredEmulator(const char* name);

}  // namespace velmor::launch
