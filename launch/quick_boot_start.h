// quick_boot_start.h: the last step of a start: the emulator restored from the configuration's
// saved state where that still fits and the restored board proves alive, else booted.
#pragma once

#include <chrono>
#include <string>

#include "Velmor.h"
#include "launch/emulator_arguments.h"
#include "launch/quick_boot.h"
#include "launch/start_sequence.h"
#include "platform/running_emulator.h"
#include "process/process_runner.h"

namespace velmor::launch {

struct QuickBootStart {
  std::string work_dir;
  std::string ini_path;
  std::string name;
  const EmulatorOptions& record;
  std::string program;
  EmulatorCommandLine line;  // the cold start's, every preparation made
  process::OutputFiles output;
  platform::EmulatorIdentity identity;
  bool cold = false;  // asked to boot from scratch
};

// Without quick_boot=1 and without a saved state: the plain start (StartWithOwnOutput). With
// quick_boot=1 the emulator gets its monitor socket. A saved state is restored when it was saved
// from a start like this one (MismatchReason), the start was not asked to boot cold, and the
// board's serial line is a local socket it can prove itself alive on: the restored board must
// answer there within kRestoreProofLimit, else it is ended, its machine noted
// (RecordRestoreFailure), and the board booted. Whenever the board is booted, a saved state is
// dropped and cold_reason says why it was not used.
StartReport StartWithQuickBoot(const QuickBootStart& start);

// Drops the configuration's saved state (state, fingerprint, log); true when there was one.
bool DropSavedState(const std::string& work_dir, const std::string& name);

}  // namespace velmor::launch
