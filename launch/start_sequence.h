// start_sequence.h: starting the emulator of a stored configuration.
#pragma once

#include <string>

namespace velmor::launch {

// What a host may ask of a start beyond the configuration.
struct StartRequest {
  // Boot from scratch even where a saved state would be restored, and drop that state.
  bool cold = false;
};

// How a start went: result as StartEmulator gives it; restored when the emulator resumed the
// configuration's saved state (and proved alive); cold_reason, when a saved state existed but
// was not used, the sentence that says why.
struct StartReport {
  int result = 0;
  bool restored = false;
  std::string cold_reason;
};

// Loads the configuration, builds its parameter text with every preparation, and then brings
// its open emulator window to the front, finds its emulator running already, or starts the
// emulator with its own output files and watches it. 1: an emulator runs; 0: name NULL, no
// configuration of that name, no program configured, not started, or ended within the watch.
// A configuration with quick_boot=1 whose saved state still fits is restored instead of booted.
int StartConfiguredEmulator(const char* name);
StartReport StartConfiguredEmulator(const char* name, const StartRequest& request);

}  // namespace velmor::launch
