// start_preparations.h: what a start changes before its emulator runs: the adapter (chosen,
// renamed, addressed, brought up) and the missing images.
#pragma once

#include <string>

#include "Velmor.h"
#include "launch/start_locks.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// The adapter steps, exclusive in the network namespace (HoldAdapterDecisionLock): a record
// without an adapter is given one (AssignDefaultAdapter fills its tap), and the adapter gets
// its network and its link unless a running emulator holds it (SetUpAdapter).
struct AdapterPreparation {
  bool locked = false;  // false: the lock could not be taken (why), nothing was done
  std::string why;
  bool store = false;   // the assigned name is to be stored once the emulator runs
  std::string problem;  // SetUpAdapter's sentence: "" when the adapter is ready
  StartLock claim;      // the adapter chosen, claimed until the emulator has been watched
};
AdapterPreparation PrepareAdapter(const config::CIni& ini, EmulatorOptions& record);

// The SD-card and then the hard-disk image, each made when it has a size and a path and
// nothing exists at that path as seen from the working directory.
void MakeMissingImages(const config::CIni& ini, const std::string& work_dir,
                       const EmulatorOptions& record);

}  // namespace velmor::launch
