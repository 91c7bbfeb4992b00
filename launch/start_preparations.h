// start_preparations.h: the adapter a start prepares before its emulator runs: chosen,
// renamed, addressed and brought up (the missing images: MakeMissingImages of disk_image.h).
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

}  // namespace velmor::launch
