// start_decisions.cpp: the start's choices, read-only.
#include "launch/start_decisions.h"

#include <algorithm>

#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/own_keys.h"
#include "launch/adapter_assignment.h"
#include "launch/command_line.h"
#include "netadapter/adapter_list.h"
#include "platform/file_access.h"

namespace velmor::launch {

namespace {

// Takes the array by reference so that N is the field's own size; a plain pointer does not compile
// here.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return common::FieldText(field, N);
}

// A default that no catalog value is, so that a missing key shows from an empty one.
constexpr char kMissing[] = "\x01missing\x01";

// Gives nullopt for a missing key and "" for a key that is there but empty, which GetString with
// an empty default could not tell apart.
std::optional<std::string> CatalogValue(const config::CIni& ini, const std::string& section,
                                        const std::string& key) {
  std::string value = ini.GetString(section.c_str(), key.c_str(), kMissing);
  if (value == kMissing) return std::nullopt;
  return value;
}

}  // namespace

// Here an empty value counts like a missing key: both give the built-in name.
std::string WantedAdapterName(const config::CIni& ini) {
  std::string wanted = ini.GetString(config::kTapDefaultSection, config::kTapDefaultNameKey, "");
  return wanted.empty() ? config::kTapDefaultName : wanted;
}

// True when the record names no adapter, or when its name is the one stored as assigned to this
// configuration and no adapter bears it now.
bool AssignsAdapter(const config::CIni& ini, const EmulatorOptions& record) {
  const std::string tap = Text(record.tap);
  if (tap.empty()) return true;
  const std::string name = Text(record.name);
  const std::string assigned = ini.GetString(name.c_str(), config::kTapAssignedKey, "");
  // A name that differs from the stored one gives false even if no such adapter exists; the
  // adapters are looked up only when the two names agree.
  return assigned == tap && netadapter::TapInstanceIdsNamed(tap).empty();
}

std::string AdapterOfStart(const config::CIni& ini, const EmulatorOptions& record) {
  return AssignsAdapter(ini, record) ? AssignedAdapterName(ini, Text(record.name))
                                     : Text(record.tap);
}

// Address and mask fall back to the default section separately, so a configuration's own address
// can come with the default mask. The own_ flags tell which was used, and either value is still
// empty when the defaults are missing too.
AdapterAddressing AdapterAddressOfStart(const config::CIni& ini, const std::string& name) {
  AdapterAddressing addressing;
  addressing.address = ini.GetString(name.c_str(), config::kTapIpKey, "");
  addressing.own_address = !addressing.address.empty();
  if (!addressing.own_address) {
    addressing.address = ini.GetString(config::kTapDefaultSection, config::kTapDefaultIpKey, "");
  }
  addressing.mask = ini.GetString(name.c_str(), config::kTapMaskKey, "");
  addressing.own_mask = !addressing.mask.empty();
  if (!addressing.own_mask) {
    addressing.mask = ini.GetString(config::kTapDefaultSection, config::kTapDefaultMaskKey, "");
  }
  return addressing;
}

std::array<DiskImageField, 2> DiskImageFields(const EmulatorOptions& record) {
  return {DiskImageField{"sd", record.sd_sz, Text(record.sd_memtype), Text(record.sd_file)},
          DiskImageField{"hd", record.hd_sz, Text(record.hd_memtype), Text(record.hd_file)}};
}

// Only answers whether an image is to be made: a size of 0 or an empty file name asks for none,
// and an existing file is left as it is.
bool MakesImage(const std::string& work_dir, const DiskImageField& image) {
  if (image.size == 0 || image.file.empty()) return false;
  return !platform::ExistsFrom(work_dir, image.file);
}

// Caps the record's count, so a loop over the slots stays within the maximum whatever number the
// record holds.
std::uint32_t PeripheralSlotsInUse(const EmulatorOptions& record) {
  return std::min<std::uint32_t>(record.peri_num, config::kMaxPeripheralSlots);
}

std::string PeripheralName(const PeripheralSlot& slot) { return MachineName(Text(slot.peri)); }

// An unnamed slot and a name the catalog lacks both give nullopt; an entry with an empty template
// gives "".
std::optional<std::string> PeripheralTemplate(const config::CIni& ini, const PeripheralSlot& slot) {
  const std::string peripheral = PeripheralName(slot);
  if (peripheral.empty()) return std::nullopt;
  return CatalogValue(ini, config::kPeriParamSection, peripheral);
}

// Each unit has a section of its own, its name built from the unit; nullopt means the catalog does
// not know the unit, while an empty suffix is a known one.
std::optional<std::string> KnownUnitSuffix(const config::CIni& ini, const std::string& unit) {
  return CatalogValue(ini, config::FormatName(config::kUnitSizeFormat, unit), config::kUnitSizeKey);
}

}  // namespace velmor::launch
