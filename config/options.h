// options.h: loading, saving, deleting and pre-filling EmulatorOptions records.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Velmor.h"

namespace velmor::config {

class CIni;

// Fills options from the section named name (the loader clears nothing). 0 when name or
// options is NULL, else 1, also for a configuration the file does not know.
int LoadEmulatorOptions(EmulatorOptions* options, const char* name);
// For each name in turn, a record with its name and only the fields that keys name (of the
// fields before and after the peripheral slots; any other key is passed over), each loaded as
// LoadEmulatorOptions loads it, the rest zero; all from one state of the file. For a listing
// that shows a few fields of many records.
void LoadEmulatorFieldsOfEach(const std::vector<std::string>& names,
                              const std::vector<const char*>& keys,
                              const std::function<void(const EmulatorOptions&)>& visit);

// Writes the configuration's section and registers its name, in one batch. Refused whole
// (nothing written) when the name cannot be held safely (ValidateForSave).
void SaveOptions(const EmulatorOptions& options);

// Removes the first registration of name in arch's name list (the exact spelling: a host may
// rely on it) and the section name. Nothing
// is deleted when name is empty or names a catalog section.
void DeleteOptions(const char* name, const char* arch);

// Loads the defaults of arch (NULL: "arm") and clears the name.
void LoadDefaultOptions(const char* arch, EmulatorOptions* options);

// Why a record cannot be saved, or "" when it can.
std::string ValidateForSave(const EmulatorOptions& options, const CIni& ini);

// Whether name has a configuration section to start or report on: a section with at least
// one key that is not a section of the catalog (arch: the architecture it names).
bool HasConfigurationSection(const std::string& name, const CIni& ini, const std::string& arch);

}  // namespace velmor::config
