// start_plan.h: what a start of a configuration will do and what would make it fail, read from
// the record, the catalog and the files alone: nothing is changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Velmor.h"
#include "launch/preflight.h"
#include "launch/start_decisions.h"
#include "netadapter/adapter_address.h"
#include "tools/velmor/context.h"

namespace velmor::tool {

// The adapter name a configuration without one gets at its start: "name" of "tap_default", or
// "Tap0" when that is empty.
std::string WantedAdapterName(const Context& context);

// The record as the start passes it to the emulator: a configuration without an adapter is
// given the wanted name, whatever the adapter tools find (nothing is stored).
void GiveWantedAdapter(const Context& context, EmulatorOptions& record);

// What a start of the record is about to do and how things stood before it, so that each step
// is told once it is known to have been taken.
struct StartWatch {
  std::string name;
  bool assigns_adapter = false;
  // Whether the record's adapter had the start's network and was up before it: nothing to give.
  bool adapter_ready_before = false;
  // The images the start has made (each missing one with a size and a path).
  std::vector<launch::DiskImageField> images;
};
StartWatch WatchStart(const Context& context, const EmulatorOptions& record);

// What to say before StartEmulator: only the step that takes long and is certain to be taken,
// the search for an adapter for a configuration without one.
std::vector<std::string> StepsAhead(const Context& context, const StartWatch& watch);

// One step of the start as it turned out, after StartEmulator.
struct StepTaken {
  std::string text;
  bool failed = false;
};

// The adapter it assigned, the address it gave (or found there), the images it made, each
// read from the adapter and the files as they are now; a step the start does not take for this
// configuration (no address to give, no image to make) is not told.
std::vector<StepTaken> StepsTaken(const Context& context, const StartWatch& watch);

// Why the start of name, just refused, could not set up its adapter (the network over the
// host's own, or no right to address it); "" when its adapter is ready.
std::string AdapterProblemAfterStart(const Context& context, const std::string& name);

// The start's pre-flight for the record: every problem found before the start, errors first
// where the start would fail or do other than configured.
std::vector<launch::Finding> Preflight(const Context& context, const EmulatorOptions& record);

// One finding as a line: "error: memtype: The unit ...".
std::string FindingLine(const launch::Finding& finding);

}  // namespace velmor::tool
