// adapter_assignment.h: giving a configuration without an adapter name the default adapter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Velmor.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// The name with its trailing number counted up ("Tap0" -> "Tap1", "Tap9" -> "Tap10"), or "1"
// appended when it ends in none.
std::string NextAdapterName(const std::string& name);

// The wanted name, or when a running emulator holds the adapter of that name or it is among
// taken, the next name (NextAdapterName, again and again) that neither holds; adapters: how
// many adapters there may be. An adapter that another start claims (start_locks.h) counts as
// held. Reads, changes nothing.
std::string FreeAdapterName(const std::string& wanted, std::size_t adapters,
                            const std::vector<std::string>& taken = {});

// The adapter names that the folder's configurations other than configuration name ("tap"):
// a start never takes such an adapter for another configuration.
std::vector<std::string> AdaptersNamedByOthers(const config::CIni& ini,
                                               const std::string& configuration);

// The first of names that is free (no other configuration names it, no running emulator holds
// it) and whose TAP adapter lies in the network the start gives configuration already; "" when
// there is none.
std::string FreeAdapterInNetwork(const config::CIni& ini, const std::string& configuration,
                                 const std::vector<std::string>& names,
                                 const std::vector<std::string>& taken);

// The name a start gives the configuration when it assigns one, as far as it is known without
// running an adapter tool: a free adapter in the board's network already (FreeAdapterInNetwork,
// the free name first), else FreeAdapterName of the wanted name over the platform's TAP
// adapters, past the names other configurations hold (AdaptersNamedByOthers).
std::string AssignedAdapterName(const config::CIni& ini, const std::string& configuration);

// For a record whose tap is empty: a free listed adapter that lies in the board's network
// already is taken as it is (FreeAdapterInNetwork, the free name first). Otherwise the free name
// (FreeAdapterName) is made to exist and put into tap. The adapters are counted, and one is
// installed when there is none; when a free adapter bears the name it is taken; otherwise the first
// listed adapter that no running emulator holds is renamed to it, and when every listed adapter is
// held one more is installed and renamed. An adapter a running emulator holds, or another start
// claims, is never renamed. True when the name is to be stored as the configuration's "tap"
// once its emulator runs: the adapter was taken as it is, is listed with the name or bears it
// after the rename; otherwise this start uses it and a later one tries again. Nothing is stored
// here.
bool AssignDefaultAdapter(const config::CIni& ini, EmulatorOptions& record);

// Writes the configuration's "tap" key and its mark as the start's own name ("tap_assigned"):
// every other key of its section, known to the record or not, stays as it is, and the section
// is never absent for another reader.
void StoreAdapterName(const config::CIni& ini, const std::string& name, const std::string& tap);

}  // namespace velmor::launch
