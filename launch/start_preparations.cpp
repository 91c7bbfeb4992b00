// start_preparations.cpp: the adapter under its namespace's lock, then the images.
#include "launch/start_preparations.h"

#include <cstring>

#include "common/bounded_copy.h"
#include "config/ini.h"
#include "launch/adapter_assignment.h"
#include "launch/adapter_setup.h"
#include "launch/start_decisions.h"

namespace velmor::launch {

AdapterPreparation PrepareAdapter(const config::CIni& ini, EmulatorOptions& record) {
  AdapterPreparation preparation;
  StartLock lock = HoldAdapterDecisionLock(&preparation.why);
  if (!lock) return preparation;
  preparation.locked = true;
  if (AssignsAdapter(ini, record)) {
    // A name of the start's own whose adapter is gone is assigned afresh.
    std::memset(record.tap, 0, sizeof record.tap);
    preparation.store = AssignDefaultAdapter(ini, record);
  }
  const std::string tap = common::FieldText(record.tap, sizeof record.tap);
  // Claimed before the lock is given back, whether chosen now or named by the configuration:
  // the next start then takes the adapter as held.
  preparation.claim = ClaimAdapter(tap);
  preparation.problem = SetUpAdapter(ini, common::FieldText(record.name, sizeof record.name), tap);
  return preparation;
}

}  // namespace velmor::launch
