// configuration_writes.h: the two ways a configuration already stored is changed: some keys of
// its section written, or its registration moved (to another architecture, another name).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::config {

class CIni;

// One key of a configuration's section: the value to store, or none to delete the key.
struct KeyWrite {
  std::string key;
  std::optional<std::string> value;
};

// A registration of a configuration: the entry key of arch's name list and the name it holds.
struct Registration {
  std::string arch;
  std::string key;
  std::string name;
};

// The registrations of name (SameConfigurationName) in the name lists of every architecture of
// [arch], of the default one and of the section's own "arch" value, in that order.
std::vector<Registration> FindRegistrations(const CIni& ini, const std::string& name);

// Writes keys into the section of the configuration name, in one batch (on Linux one atomic
// rewrite); nothing else of the section or the file changes, so keys the record does not carry
// and writes of other keys by others meanwhile stay. Refused with nothing written when there is
// no such section (writing keys never makes a configuration), when name cannot name one, or a
// value would not read back as written. "" when written, else why not.
std::string WriteConfigurationKeys(const CIni& ini, const std::string& name,
                                   const std::vector<KeyWrite>& keys);

// Moves the configuration name to the architecture to_arch under the name to_name, in one batch
// with keys: it is registered in to_arch's name list, its other registrations go, its "arch"
// becomes to_arch; under a new name its section's entries move to the new section as they are.
// Every other key of the section stays. Refused with nothing written as WriteConfigurationKeys
// is, and when to_name is another spelling of name or names a section that exists already.
std::string MoveConfiguration(const CIni& ini, const std::string& name, const std::string& to_name,
                              const std::string& to_arch, const std::vector<KeyWrite>& keys);

}  // namespace velmor::config
