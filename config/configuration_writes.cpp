// configuration_writes.cpp: key writes and moves of a stored configuration, each one batch.
#include "config/configuration_writes.h"

#include <algorithm>
#include <cstring>

#include "config/configuration_name.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/options.h"
#include "platform/profile.h"

namespace velmor::config {
namespace {

// Changes a stored configuration by writing keys or by moving it, and both go the same way: hold a
// read scope, run checks until one gives a reason, collect the changes in one list and pass it to
// WriteBatch once. No write is attempted before the last check has passed. The order within the
// list matters, because later writes act on what earlier ones left. FindRegistrations supplies the
// name list entries that a move may have to delete.
std::string KeysProblem(const std::vector<KeyWrite>& keys) {
  for (const KeyWrite& write : keys) {
    // Emptiness needs its own test, since StoredTextProblem accepts an empty text. A key "a=b"
    // would be split at the equals sign, and a leading bracket or semicolon would read as a
    // section header or a comment.
    if (write.key.empty() || StoredTextProblem(write.key) != "" ||
        write.key.find('=') != std::string::npos || write.key[0] == '[' || write.key[0] == ';') {
      return "'" + write.key + "' cannot be a key";
    }
    if (!write.value) continue;
    std::string why = StoredTextProblem(*write.value);
    if (!why.empty()) return "the value of " + write.key + " " + why;
  }
  return std::string();
}

std::vector<std::string> ArchitecturesOf(const CIni& ini, const std::string& name) {
  std::vector<std::string> keys;
  ini.GetKeyNames(kArchSection, &keys);
  std::vector<std::string> archs;
  for (const std::string& key : keys) archs.push_back(ini.GetString(kArchSection, key.c_str(), ""));
  archs.push_back(kDefaultArch);
  archs.push_back(ini.GetString(name.c_str(), kArchKey, ""));
  std::vector<std::string> unique;
  for (const std::string& arch : archs) {
    // Architectures are compared by the list section they lead to: without this, "ARM" and "arm"
    // would report each registration twice.
    bool seen = std::any_of(unique.begin(), unique.end(), [&](const std::string& other) {
      return SameConfigurationName(FormatName(kNameListFormat, arch),
                                   FormatName(kNameListFormat, other));
    });
    if (!arch.empty() && !seen) unique.push_back(arch);
  }
  return unique;
}

void AddKeys(const std::string& section, const std::vector<KeyWrite>& keys,
             std::vector<platform::ProfileWrite>* writes) {
  for (const KeyWrite& write : keys) writes->push_back({section, write.key, write.value});
}

}  // namespace

std::vector<Registration> FindRegistrations(const CIni& ini, const std::string& name) {
  platform::ProfileReadScope scope(ini.path());
  std::vector<Registration> found;
  for (const std::string& arch : ArchitecturesOf(ini, name)) {
    std::string list = FormatName(kNameListFormat, arch);
    std::vector<std::string> keys;
    ini.GetKeyNames(list.c_str(), &keys);
    for (const std::string& key : keys) {
      std::string value = ini.GetString(list.c_str(), key.c_str(), "");
      if (SameConfigurationName(value, name)) found.push_back({arch, key, value});
    }
  }
  return found;
}

std::string WriteConfigurationKeys(const CIni& ini, const std::string& name,
                                   const std::vector<KeyWrite>& keys) {
  platform::ProfileReadScope scope(ini.path());
  std::string arch = ini.GetString(name.c_str(), kArchKey, "");
  std::string why = NameProblem(name, ini, arch);
  if (why.empty()) why = KeysProblem(keys);
  if (why.empty() && !HasConfigurationSection(name, ini, arch)) why = "no configuration section";
  if (!why.empty()) return why;
  std::vector<platform::ProfileWrite> writes;
  AddKeys(name, keys, &writes);
  if (!ini.WriteBatch(writes)) return "the store did not write the file";
  return std::string();
}

std::string MoveConfiguration(const CIni& ini, const std::string& name, const std::string& to_name,
                              const std::string& to_arch, const std::vector<KeyWrite>& keys) {
  platform::ProfileReadScope scope(ini.path());
  bool rename = to_name != name;
  std::string why = NameProblem(name, ini, to_arch);
  if (why.empty()) why = NameProblem(to_name, ini, to_arch);
  if (why.empty()) why = KeysProblem(keys);
  if (why.empty() && StoredTextProblem(to_arch) != "") why = "the architecture cannot be stored";
  if (why.empty() && (to_arch.empty() || to_arch.find('=') != std::string::npos)) {
    why = "no architecture";
  }
  if (why.empty() && !HasConfigurationSection(name, ini, to_arch)) {
    why = "no configuration section";
  }
  // A change of letter case alone is refused because both names mean one section: the final delete
  // of the old name would take the copied entries with it.
  if (why.empty() && rename && SameConfigurationName(name, to_name)) {
    why = "'" + to_name + "' is the same name";
  }
  if (why.empty() && rename && HasConfigurationSection(to_name, ini, to_arch)) {
    why = "a section named '" + to_name + "' exists already";
  }
  if (!why.empty()) return why;

  std::vector<Registration> registrations = FindRegistrations(ini, name);
  std::vector<platform::ProfileWrite> writes;
  std::string to_list = FormatName(kNameListFormat, to_arch);
  if (rename) {
    // The section's entries as stored, quotes and all, under the new name; then the old one goes.
    unsigned measured = ini.ReadSection(nullptr, name.c_str(), 0);
    std::vector<char> entries(measured + 1, '\0');
    ini.ReadSection(entries.data(), name.c_str(), measured);
    // Each entry ends in a zero byte and an empty one ends the list; from "a=1" the step is 4
    // bytes.
    for (const char* entry = entries.data(); *entry != '\0'; entry += std::strlen(entry) + 1) {
      // Only the first equals sign splits, so "cmd=a=b" gives the key "cmd" and the value "a=b".
      const char* equals = std::strchr(entry, '=');
      if (equals == nullptr || equals == entry) continue;
      writes.push_back({to_name, std::string(entry, equals), std::string(equals + 1)});
    }
  }
  const std::string& section = rename ? to_name : name;
  // This follows the copied entries so that the new architecture, and then the caller's keys,
  // replace the values that came along.
  writes.push_back({section, std::string(kArchKey), to_arch});
  AddKeys(section, keys, &writes);
  bool registered = false;
  for (const Registration& registration : registrations) {
    std::string list = FormatName(kNameListFormat, registration.arch);
    // Without a rename, the first registration already in the target list stays and any further
    // one is deleted. If the old list holds the name once and the target list twice, two entries
    // go and none is added.
    bool keep = !rename && SameConfigurationName(list, to_list) && !registered;
    if (keep) {
      registered = true;
      continue;
    }
    writes.push_back({list, registration.key, std::nullopt});
  }
  // After the deletes, so that an old registration whose key happens to be the new name
  // cannot take the new one with it.
  if (!registered) writes.push_back({to_list, to_name, to_name});
  // A write with neither key nor value removes the whole section, so it must come after the
  // copies.
  if (rename) writes.push_back({name, std::nullopt, std::nullopt});
  if (!ini.WriteBatch(writes)) return "the store did not write the file";
  return std::string();
}

}  // namespace velmor::config
