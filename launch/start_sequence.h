// start_sequence.h: starting the emulator of a stored configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Velmor.h"
#include "launch/preflight.h"

namespace velmor::launch {

enum class StartResult {
  kStarted,          // started, and still running after the watch
  kRunsAlready,      // the configuration's emulator ran already (its window, if any, to front)
  kAnotherUsers,     // another user's process, which cannot be inspected, may be the
                     // configuration's emulator (pid): none was started beside it
  kWindowToFront,    // a window of the configuration's title was brought to the front
  kNotStarted,       // the program could not be started, or ended within the watch
  kRefused,          // the pre-flight, asked for, found errors: nothing was prepared
  kNoConfiguration,  // no configuration of that name
  kNoProgram,        // the catalog names no program (after the preparations)
  kAdapterNotSetUp,  // the adapter could not be given its network or link (why): not started
  kNoBoardKey,       // the board's key for its guest could not be made (why): not started
  kNotLocked,        // a lock of the start could not be taken (why): nothing was done
};

// How the quick boot's last step went (quick_boot_start.h): result 1 when the emulator runs;
// restored when it resumed the configuration's saved state (and proved alive); cold_reason,
// when a saved state existed but was not used, the sentence that says why.
struct StartReport {
  int result = 0;
  bool restored = false;
  std::string cold_reason;
};

struct StartOptions {
  // Boot from scratch even where a saved state would be restored, and drop that state.
  bool cold = false;
  // The pre-flight, run under the configuration's lock once no emulator of it runs (and once
  // before the lock, so that a refused start leaves the folder as it was): errors refuse the
  // start. PreflightOfStart, or a host's own that builds on it; none when empty.
  std::function<std::vector<Finding>(const EmulatorOptions& record)> preflight;
  // Called under the configuration's lock right before the preparations, with the pre-flight's
  // findings (warnings alone, or none).
  std::function<void(const EmulatorOptions& record, const std::vector<Finding>& findings)>
      before_preparations;
};

struct StartOutcome {
  StartResult result = StartResult::kNoConfiguration;
  std::vector<Finding> findings;  // the pre-flight's, when asked for
  std::uint64_t pid = 0;          // kRunsAlready, kAnotherUsers: the emulator found running
  std::string why;                // kNotLocked, kAdapterNotSetUp, kNoBoardKey: the sentence
  bool restored = false;          // kStarted from the saved state (StartReport)
  std::string cold_reason;        // kStarted, kNotStarted: why a saved state was not used
};

// The start, with its locks (start_locks.h): under the configuration's lock the runs-already
// check, the pre-flight when asked for, the preparations (the adapter's under the network
// namespace's lock as well) and the emulator's start, until the emulator shows what identifies
// it; then the watch, outside every lock. The adapter name a start assigns is stored only when
// its emulator still runs after the watch. A configuration with quick_boot=1 whose saved state
// still fits is restored instead of booted (StartWithQuickBoot).
StartOutcome StartConfiguration(const std::string& name, const StartOptions& options);

// The host's start (StartConfiguration without the pre-flight). 1: an emulator runs (started,
// found running, or its window brought to the front); 0: name NULL, no configuration of that
// name, no program configured, a lock not taken, another user's process that may be the
// board's emulator, an adapter not set up, no board key, not started, or ended within the
// watch.
int StartConfiguredEmulator(const char* name);

// What a host may ask of a start beyond the configuration.
struct StartRequest {
  // Boot from scratch even where a saved state would be restored, and drop that state.
  bool cold = false;
};

// The host's start with a request: StartConfiguration without the pre-flight, told as
// StartWithQuickBoot tells it (result as StartEmulator gives it).
StartReport StartConfiguredEmulator(const char* name, const StartRequest& request);

}  // namespace velmor::launch
