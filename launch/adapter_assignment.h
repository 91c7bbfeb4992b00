// adapter_assignment.h: giving a configuration without an adapter name the default adapter.
#pragma once

#include <cstddef>
#include <string>

#include "Velmor.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// The name with its trailing number counted up ("Tap0" -> "Tap1", "Tap9" -> "Tap10"), or "1"
// appended when it ends in none.
std::string NextAdapterName(const std::string& name);

// The wanted name, or when a running emulator holds the adapter of that name, the next name
// (NextAdapterName, again and again) that no running emulator's adapter bears; adapters: how
// many adapters there may be. An adapter that another start claims (start_locks.h) counts as
// held. Reads, changes nothing.
std::string FreeAdapterName(const std::string& wanted, std::size_t adapters);

// The name a start gives a configuration without one, as far as it is known without running an
// adapter tool: FreeAdapterName of the wanted name over the platform's TAP adapters.
std::string AssignedAdapterName(const config::CIni& ini);

// For a record whose tap is empty: the free name (FreeAdapterName) is made to exist and put into
// tap. The adapters are counted, and one is installed when there is none; when a free adapter
// bears the name it is taken; otherwise the first listed adapter that no running emulator holds
// is renamed to it, and when every listed adapter is held one more is installed and renamed.
// An adapter a running emulator holds, or another start claims, is never renamed. True when the
// name is to be stored as the configuration's "tap" once its emulator runs: an adapter is
// listed with it or bears it after the rename; otherwise this start uses it and a later one
// tries again. Nothing is stored here.
bool AssignDefaultAdapter(const config::CIni& ini, EmulatorOptions& record);

// Writes the configuration's "tap" key alone: every other key of its section, known to the
// record or not, stays as it is, and the section is never absent for another reader.
void StoreAdapterName(const config::CIni& ini, const std::string& name, const std::string& tap);

}  // namespace velmor::launch
