// catalog_sections.h: the section names that the catalog holds or forms, and the machine names
// that its target texts begin with.
#pragma once

#include <string>
#include <vector>

namespace velmor::config {

class CIni;

// The machine of a catalog target text: everything before its first "(" (the whole text
// without one), as QEMU's -M takes it.
std::string MachineOfTarget(const std::string& target);

// The values of a catalog list section ("arch", a target or CPU list, ...), in file order.
std::vector<std::string> SectionValues(const CIni& ini, const std::string& section);

// Every section name of the catalog in ini: the fixed ones, those formed (kFormedSections) from
// the file's architectures, the default architecture and extra_arch (when not empty), from the
// machines of their targets and from the memory units, and the install section [tap_default]
// names.
std::vector<std::string> CatalogSectionNames(const CIni& ini, const std::string& extra_arch);

// Whether name is one of those, compared as the store compares section names.
bool IsCatalogSection(const std::string& name, const CIni& ini, const std::string& extra_arch);

// The target texts of arch's target list whose machine is machine, in file order.
std::vector<std::string> TargetsOfMachine(const CIni& ini, const std::string& arch,
                                          const std::string& machine);

}  // namespace velmor::config
