// adapter_assignment.h: giving a configuration without an adapter name the default adapter.
#pragma once

#include "Velmor.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// For a record whose tap is empty: the wanted name ("name" of "tap_default", else "Tap0") is
// made to exist (installing an adapter when there is none, renaming the first listed one when
// none bears it), put into tap, and the configuration is stored again with it. When no adapter
// is listed even after the install, nothing is renamed and the configuration is not rewritten:
// this start uses the wanted name and a later one tries again. Nor is it rewritten when the
// record could not be stored again (its section would only be deleted).
void AssignDefaultAdapter(const config::CIni& ini, EmulatorOptions& record);

}  // namespace velmor::launch
