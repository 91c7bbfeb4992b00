// library.cpp: calls of the exports, and the store's own check before a save.
#include "tools/velmor/library.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "common/slot_array.h"
#include "config/catalog.h"
#include "config/configuration_name.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/options.h"
#include "tools/velmor/did_you_mean.h"
#include "tools/velmor/fields.h"

namespace velmor::tool {
namespace {

// A configuration name fills at most the record's name field.
constexpr std::size_t kNameStride = sizeof(EmulatorOptions::name);

// Compares fields as text up to the NUL, so leftover bytes behind it do not count as a difference.
// The name is compared separately because the field tables do not hold it.
bool SameRecord(const EmulatorOptions& a, const EmulatorOptions& b) {
  auto same = [&](const Field& field) { return FieldValue(a, field) == FieldValue(b, field); };
  if (!std::all_of(HeadFields().begin(), HeadFields().end(), same)) return false;
  if (!std::all_of(TailFields().begin(), TailFields().end(), same)) return false;
  // Only slots in use are compared. The counts are already known to be equal, since peri_num is a
  // head field, and the minimum keeps a larger count inside the array.
  for (unsigned slot = 0; slot < std::min(a.peri_num, config::kMaxPeripheralSlots); ++slot) {
    if (!same(PeripheralField(slot, false)) || !same(PeripheralField(slot, true))) return false;
  }
  return Text(a.name, sizeof a.name) == Text(b.name, sizeof b.name);
}

}  // namespace

std::vector<std::string> SlotValues(const SlotQuery& query, int first_capacity, int stride) {
  int capacity = first_capacity;
  std::vector<char> buffer(static_cast<std::size_t>(capacity) * stride, '\0');
  int stored = query(buffer.data(), capacity, stride);
  // A full buffer cannot tell an exact fit from a cut list: 255 values in 256 slots are complete,
  // but 256 lead to a count and a second read.
  if (stored >= capacity) {
    capacity = query(nullptr, 0, stride);
    buffer.assign(static_cast<std::size_t>(capacity) * stride, '\0');
    stored = query(buffer.data(), capacity, stride);
  }
  std::vector<std::string> values;
  // Both bounds are needed: the list may have grown since it was counted, and the query may then
  // report more values than the buffer has slots.
  for (int i = 0; i < stored && i < capacity; ++i) {
    values.push_back(Text(buffer.data() + static_cast<std::size_t>(i) * stride, stride));
  }
  return values;
}

// The names are the values of the section's entries; the keys serve only to reach them.
std::vector<std::string> Architectures(const Context& context) {
  config::CIni ini(context.ini_path);
  std::vector<std::string> keys;
  ini.GetKeyNames(config::kArchSection, &keys);
  std::vector<std::string> arches;
  for (const std::string& key : keys) {
    arches.push_back(ini.GetString(config::kArchSection, key.c_str(), ""));
  }
  return arches;
}

// The match is exact, unlike SameProfileName, and the catalog is read again at each call.
bool IsArchitecture(const Context& context, const std::string& arch) {
  std::vector<std::string> arches = Architectures(context);
  return std::find(arches.begin(), arches.end(), arch) != arches.end();
}

bool SameProfileName(std::string_view a, std::string_view b) {
  return platform::ProfileNamesEqual(a, b);
}

platform::ProfileReadFilter ConfigurationFilter(std::function<bool(std::string_view)> wanted,
                                                std::vector<std::string> keys) {
  // Every name list is formed with the same suffix from its architecture.
  const std::string suffix = config::FormatName(config::kNameListFormat, "");
  // The length is tested first, because a section shorter than the suffix would make the
  // subtraction wrap around.
  auto is_list = [suffix](std::string_view section) {
    return SameProfileName(section, config::kArchSection) ||
           (section.size() >= suffix.size() &&
            SameProfileName(section.substr(section.size() - suffix.size()), suffix));
  };
  platform::ProfileReadFilter filter;
  filter.section = [is_list, wanted](std::string_view section) {
    return is_list(section) || wanted(section);
  };
  // Without keys the key filter stays unset, which keeps every entry of a kept section.
  if (!keys.empty()) {
    // Called for every entry kept: whether its section is a list is decided once per section.
    auto last = std::make_shared<std::pair<std::string, bool>>();
    // The cached answer sits behind a shared pointer so that the lambda can change it and copies
    // of the filter share it. Because of this shared state, one filter must not be used by several
    // threads at once.
    filter.key = [is_list, keys, last](std::string_view section, std::string_view key) {
      if (section != last->first) *last = {std::string(section), is_list(section)};
      if (last->second) return true;
      // Most keys differ in length from every wanted one.
      return std::any_of(keys.begin(), keys.end(), [key](const std::string& wanted_key) {
        return wanted_key.size() == key.size() && SameProfileName(key, wanted_key);
      });
    };
  }
  return filter;
}

std::vector<std::string> ConfigurationNames(const char* arch) {
  // The values behind EnumAllEmulator, each whole (a host's slots cut them at their stride).
  std::vector<std::string> names = config::PerArchValues(config::kNameListFormat, arch);
  for (std::string& name : names) {
    // A shorter name fits its slot together with the NUL and stays as it is. A longer one is put
    // through a real slot, so that it is cut just as a host sees it and lookups by that spelling
    // agree.
    if (name.size() < kNameStride) continue;
    char slot[kNameStride];
    common::SlotArray(slot, 1, kNameStride).Put(0, name);
    name = Text(slot, kNameStride);
  }
  return names;
}

// The zeros come first so that whatever the load leaves alone has a defined value and texts end in
// a NUL.
EmulatorOptions LoadRecord(const std::string& name) {
  EmulatorOptions record;
  std::memset(&record, 0, sizeof record);
  config::LoadEmulatorOptions(&record, name.c_str());
  return record;
}

std::string RegisteredName(const Context& context, const std::string& name) {
  for (const std::string& registered : ConfigurationNames(nullptr)) {
    if (config::SameConfigurationName(registered, name)) return registered;
  }
  throw Failure("no configuration named '" + name + "'" + InIni(context) +
                DidYouMean(name, ConfigurationNames(nullptr)));
}

EmulatorOptions RequireConfiguration(const Context& context, const std::string& name) {
  return LoadRecord(RegisteredName(context, name));
}

// The caller must keep the returned pointer for as long as it needs the lock. The reason for a
// failure is dropped, and an empty pointer is the only sign of it.
std::shared_ptr<const platform::HeldFileLock> HoldStoreLock(const Context& context) {
  std::string path = (std::filesystem::path(context.work_dir) / ".velmor-store.lock").string();
  std::string why;
  // Where no lock file can be made (a folder that takes no new file), the command goes on
  // without it, as the store's own writes do: the file itself may still be writable.
  return platform::HoldFileLock(path, &why);
}

// Whether the file can be written is settled before the record is judged, so an unwritable store
// is reported first.
void CheckSavable(const Context& context, const EmulatorOptions& record) {
  RequireWritable(context);
  std::string why = config::ValidateForSave(record, config::CIni(context.ini_path));
  if (!why.empty()) {
    throw Failure("the store refuses configuration '" + Text(record.name, sizeof record.name) +
                  "': " + why);
  }
}

// The name is taken from the record before the save and used to load it back, so the check reads
// what the store really holds.
void SaveChecked(const Context& context, const EmulatorOptions& record) {
  std::string name = Text(record.name, sizeof record.name);
  CheckSavable(context, record);
  SaveEmulatorOptions(&record);
  EmulatorOptions stored = LoadRecord(name);
  std::string arch = Text(record.arch, sizeof record.arch);
  std::vector<std::string> names = ConfigurationNames(arch.c_str());
  // Two things must hold: the fields read back equal, and the name stands in the list of its own
  // architecture. A section can load correctly and still be missing from that list.
  if (!SameRecord(record, stored) || std::find(names.begin(), names.end(), name) == names.end()) {
    throw Failure("the store did not keep configuration '" + name + "'" + InIni(context));
  }
}

std::string Text(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// Calls the export twice: with a null buffer for the count, then with room for that many names. No
// adapters give an empty list without a second call.
std::vector<std::string> AdapterNames() {
  // Adapter names live in slots of 260 bytes everywhere in the library.
  constexpr unsigned kSlot = 260;
  unsigned count = RefreshTapNetWork(nullptr, 0, kSlot);
  if (count == 0) return {};
  std::vector<char> buffer(static_cast<std::size_t>(count) * kSlot, '\0');
  unsigned stored = RefreshTapNetWork(buffer.data(), count, kSlot);
  std::vector<std::string> names;
  // The adapters may change between the two calls, so the loop stops at the smaller of both
  // numbers.
  for (unsigned i = 0; i < stored && i < count; ++i) {
    names.push_back(Text(buffer.data() + static_cast<std::size_t>(i) * kSlot, kSlot));
  }
  return names;
}

}  // namespace velmor::tool
