// start_plan.h: what a start of a configuration will do and what would make it fail, read from
// the record, the catalog and the files alone: nothing is changed.
#pragma once

#include <string>
#include <vector>

#include "Velmor.h"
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

// Every problem found that would make the start fail, each a plain sentence; none: the start
// has what it needs as far as can be seen before it.
std::vector<std::string> FindStartProblems(const Context& context, const EmulatorOptions& record);

}  // namespace velmor::tool
