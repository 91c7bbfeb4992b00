// catalog_sections.cpp: the catalog's section names, built from the table in ini_layout.h.
#include "config/catalog_sections.h"

#include "config/configuration_name.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "platform/profile.h"

namespace velmor::config {
// Works out which section names belong to the catalog, and takes machine names out of target
// texts. The architectures are read before the machines, since their target lists supply the
// machines; both then feed the formed names, together with the memory units. IsCatalogSection
// searches that same list, so a name check cannot disagree with it.
std::vector<std::string> SectionValues(const CIni& ini, const std::string& section) {
  std::vector<std::string> keys;
  ini.GetKeyNames(section.c_str(), &keys);
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const std::string& key : keys) {
    values.push_back(ini.GetString(section.c_str(), key.c_str(), ""));
  }
  return values;
}

namespace {

std::string TrimmedEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

}  // namespace

std::string MachineOfTarget(const std::string& target) {
  // The blank before the parenthesis stays: "virt (demo)" gives "virt ", five characters.
  return target.substr(0, target.find('('));
}

std::vector<std::string> CatalogSectionNames(const CIni& ini, const std::string& extra_arch) {
  platform::ProfileReadScope scope(ini.path());
  std::vector<std::string> names(std::begin(kFixedSections), std::end(kFixedSections));
  std::vector<std::string> archs = SectionValues(ini, kArchSection);
  // This one and extra_arch count even when the file does not list them. An architecture that
  // appears twice only repeats names, which does not change the outcome of a search.
  archs.push_back(kDefaultArch);
  if (!extra_arch.empty()) archs.push_back(extra_arch);
  std::vector<std::string> machines;
  for (const std::string& arch : archs) {
    for (const std::string& target : SectionValues(ini, FormatName(kTargetFormat, arch))) {
      std::string machine = MachineOfTarget(target);
      machines.push_back(machine);
      // "board (description)" names the machine "board " for QEMU; a host that trims it forms
      // the section from "board".
      if (TrimmedEnd(machine) != machine) machines.push_back(TrimmedEnd(machine));
    }
  }
  std::vector<std::string> units = SectionValues(ini, kMemTypeSection);
  // Each entry names one of the three argument lists, and its format is filled once per argument:
  // two architectures add two names.
  for (const FormedSection& formed : kFormedSections) {
    const std::vector<std::string>& arguments = formed.from == FormedFrom::kArchitecture ? archs
                                                : formed.from == FormedFrom::kMachine    ? machines
                                                                                         : units;
    for (const std::string& argument : arguments) {
      names.push_back(FormatName(formed.format, argument));
    }
  }
  // Here the stored value is itself a section name, so it is added without a format.
  std::string install = ini.GetString(kTapDefaultSection, kTapDefaultVerKey, "");
  if (!install.empty()) names.push_back(install);
  return names;
}

bool IsCatalogSection(const std::string& name, const CIni& ini, const std::string& extra_arch) {
  for (const std::string& section : CatalogSectionNames(ini, extra_arch)) {
    if (SameConfigurationName(name, section)) return true;
  }
  return false;
}

std::vector<std::string> TargetsOfMachine(const CIni& ini, const std::string& arch,
                                          const std::string& machine) {
  std::vector<std::string> targets;
  for (const std::string& target : SectionValues(ini, FormatName(kTargetFormat, arch))) {
    // Both spellings match, as both form sections above: "virt (demo)" is found by "virt " and by
    // "virt".
    if (MachineOfTarget(target) == machine || TrimmedEnd(MachineOfTarget(target)) == machine) {
      targets.push_back(target);
    }
  }
  return targets;
}

}  // namespace velmor::config
