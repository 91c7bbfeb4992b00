// quick_boot_start.h: the last step of a start: the emulator restored from the configuration's
// saved state where that still fits and the restored board proves alive, else booted.
#pragma once

#include <chrono>
#include <functional>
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
  // Called once the emulator was started and after each wait of its watch (the start lets go
  // of its configuration's lock once the emulator shows itself).
  std::function<void()> on_look;
};

// Without quick_boot=1 and without a saved state: the plain start (StartWithOwnOutput). With
// quick_boot=1 the emulator gets its monitor socket. A saved state is restored when it was saved
// from a start like this one (MismatchReason), the start was not asked to boot cold, and the
// board's serial line is a local socket it can prove itself alive on: the restored board must
// answer there within kRestoreProofLimit, else it is ended, its machine noted
// (RecordRestoreFailure), and the board booted. Whenever the board is booted, a saved state is
// dropped and cold_reason says why it was not used.
StartReport StartWithQuickBoot(const QuickBootStart& start);

// The running board's start fingerprint takes the configuration's keys as they are now
// (RefreshFields), so that a name the start stored after its emulator ran is part of it.
void RefreshStartedFields(const std::string& work_dir, const config::CIni& ini,
                          const std::string& name);

// Drops the configuration's saved state (state, fingerprint, log); true when there was one.
bool DropSavedState(const std::string& work_dir, const std::string& name);

}  // namespace velmor::launch
