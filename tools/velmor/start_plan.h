// start_plan.h: what a start of a configuration will do and what would make it fail, read from
// the record, the catalog and the files alone: nothing is changed.
#pragma once

#include <string>
#include <vector>

#include "Velmor.h"
#include "launch/preflight.h"
#include "tools/velmor/context.h"

namespace velmor::tool {

// The adapter name a configuration without one gets at its start: "name" of "tap_default", or
// "Tap0" when that is empty.
std::string WantedAdapterName(const Context& context);

// The record as the start passes it to the emulator: a configuration without an adapter is
// given the wanted name, whatever the adapter tools find (nothing is stored).
void GiveWantedAdapter(const Context& context, EmulatorOptions& record);

// The steps StartEmulator will take, as sentences: the adapter chosen or installed, its
// address, the images made, the program started.
std::vector<std::string> StartSteps(const Context& context, const EmulatorOptions& record);

// Why the start of name, just refused, could not set up its adapter (the network over the
// host's own, or no right to address it); "" when its adapter is ready.
std::string AdapterProblemAfterStart(const Context& context, const std::string& name);

// The start's pre-flight for the record: every problem found before the start, errors first
// where the start would fail or do other than configured.
std::vector<launch::Finding> Preflight(const Context& context, const EmulatorOptions& record);

// One finding as a line: "error: memtype: The unit ...".
std::string FindingLine(const launch::Finding& finding);

}  // namespace velmor::tool
