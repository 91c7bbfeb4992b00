// adapter_assignment.h: giving a configuration without an adapter name the default adapter.
#pragma once

#include <string>

#include "Velmor.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// For a record whose tap is empty: the wanted name ("name" of "tap_default", else "Tap0") is
// made to exist (installing an adapter when there is none, renaming the first listed one when
// none bears it), put into tap, and stored as the configuration's "tap". When no adapter is
// listed even after the install, nothing is renamed or stored: this start uses the wanted name
// and a later one tries again.
void AssignDefaultAdapter(const config::CIni& ini, EmulatorOptions& record);

// Writes the configuration's "tap" key alone: every other key of its section, known to the
// record or not, stays as it is, and the section is never absent for another reader.
void StoreAdapterName(const config::CIni& ini, const std::string& name, const std::string& tap);

}  // namespace velmor::launch
