// catalog.cpp: lists of catalog values copied into the host's slot arrays.
#include "config/catalog.h"

#include <iterator>
#include <vector>

#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/work_path.h"
#include "platform/profile.h"

namespace velmor::config {

// Answers list queries by reading a section's key names and then the value under each key. Each
// query opens its own CIni and holds one ProfileReadScope over all its reads, so names and values
// come from one state of the file. The queries over architectures go two levels deep: the values
// in kArchSection are put into a format, and the section so named holds the values wanted.
int ListSectionValues(const char* section, const common::SlotArray& slots) {
  CIni ini(GetIniFilePath());
  platform::ProfileReadScope scope(ini.path());
  std::vector<std::string> names;
  ini.GetKeyNames(section, &names);
  if (slots.counting_only()) return static_cast<int>(names.size());
  std::size_t n = std::min(names.size(), slots.capacity());
  for (std::size_t i = 0; i < n; ++i) {
    slots.Put(i, ini.GetString(section, names[i].c_str(), ""));
  }
  return static_cast<int>(n);
}

namespace {

// Calls visit(section, its key names) for the section formed with format from each
// architecture of "arch" in file order (only arch's when it is not NULL), inside one read.
template <typename Visit>
void ForEachPerArchSection(const CIni& ini, const char* format, const char* arch, Visit visit) {
  std::vector<std::string> arch_keys;
  ini.GetKeyNames(kArchSection, &arch_keys);
  for (const std::string& arch_key : arch_keys) {
    std::string arch_name = ini.GetString(kArchSection, arch_key.c_str(), "");
    if (arch != nullptr && arch_name != arch) continue;
    std::string section = FormatName(format, arch_name);
    std::vector<std::string> names;
    ini.GetKeyNames(section.c_str(), &names);
    if (!visit(section, names)) return;
  }
}

}  // namespace

std::vector<std::string> PerArchValues(const char* format, const char* arch) {
  CIni ini(GetIniFilePath());
  platform::ProfileReadScope scope(ini.path());
  std::vector<std::string> values;
  ForEachPerArchSection(ini, format, arch,
                        [&](const std::string& section, const std::vector<std::string>& names) {
                          std::vector<const char*> keys;
                          keys.reserve(names.size());
                          for (const std::string& name : names) keys.push_back(name.c_str());
                          std::vector<std::string> got = ini.GetStrings(section.c_str(), keys);
                          if (values.empty()) {
                            values = std::move(got);
                          } else {
                            values.insert(values.end(), std::make_move_iterator(got.begin()),
                                          std::make_move_iterator(got.end()));
                          }
                          return true;
                        });
  return values;
}

int ListPerArchValues(const char* format, const char* arch, const common::SlotArray& slots) {
  CIni ini(GetIniFilePath());
  platform::ProfileReadScope scope(ini.path());
  std::size_t total = 0;
  bool full = false;
  ForEachPerArchSection(
      ini, format, arch, [&](const std::string& section, const std::vector<std::string>& names) {
        if (!slots.counting_only()) {
          for (std::size_t j = 0; j < names.size(); ++j) {
            if (total + j >= slots.capacity()) {
              full = true;
              return false;
            }
            slots.Put(total + j, ini.GetString(section.c_str(), names[j].c_str(), ""));
          }
        }
        total += names.size();
        return true;
      });
  return static_cast<int>(full ? slots.capacity() : total);
}

int FindArchOfTarget(const char* target, char* buffer, std::size_t size) {
  if (target == nullptr) return 0;
  CIni ini(GetIniFilePath());
  platform::ProfileReadScope scope(ini.path());
  std::vector<std::string> arch_keys;
  ini.GetKeyNames(kArchSection, &arch_keys);
  for (const std::string& arch_key : arch_keys) {
    std::string arch_name = ini.GetString(kArchSection, arch_key.c_str(), "");
    std::string section = FormatName(kTargetFormat, arch_name);
    std::vector<std::string> names;
    ini.GetKeyNames(section.c_str(), &names);
    for (const std::string& name : names) {
      if (ini.GetString(section.c_str(), name.c_str(), "") == target) {
        // A null buffer still gives 1, so a caller can ask for existence alone.
        if (buffer != nullptr)
          common::BoundedCopy(buffer, arch_name.c_str(), arch_name.size(), size);
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace velmor::config
