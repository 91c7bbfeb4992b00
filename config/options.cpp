// options.cpp: the EmulatorOptions record and its persistent form in Emulator.ini.
#include "config/options.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "common/bounded_copy.h"
#include "config/catalog_sections.h"
#include "config/configuration_name.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/work_path.h"
#include "platform/profile.h"

namespace velmor::config {
namespace {

// Upper bounds handed to BoundedCopy when text goes from the file into the record. Saving does not
// use them; it goes by the size of the member instead.
constexpr std::size_t kTextLimit = 260;
constexpr std::size_t kKnlCmdLimit = 1024;

// One text field of the record with its key and load copy limit, in save order.
struct TextField {
  // Loading is bounded by load_limit and saving by field_size, so the two may differ for one
  // member; arch is the entry whose limit is its own size.
  const char* key;
  std::size_t offset;
  std::size_t field_size;
  std::size_t load_limit;
};

// Describes a 32-bit member. load_default applies only on loading, when the section lacks the key;
// a save writes the number even when it equals the default.
struct NumberField {
  const char* key;
  std::size_t offset;
  std::uint32_t load_default;
};

// A field of the record, in the order in which a configuration section holds its keys.
struct Field {
  // Selects which of the two descriptions below is filled in. The other holds a null key and
  // zeros, so test this before using either.
  bool is_text;
  TextField text;
  NumberField number;
};

constexpr Field Text(const char* key, std::size_t offset, std::size_t size, std::size_t limit) {
  return Field{true, TextField{key, offset, size, limit}, NumberField{nullptr, 0, 0}};
}
constexpr Field Number(const char* key, std::size_t offset, std::uint32_t load_default) {
  return Field{false, TextField{nullptr, 0, 0, 0}, NumberField{key, offset, load_default}};
}

// Offset and size are both taken from the member itself, so a table entry follows the record when
// a member moves or changes size.
#define VELMOR_TEXT(key, member, limit) \
  Text(key, offsetof(EmulatorOptions, member), sizeof(EmulatorOptions::member), limit)
#define VELMOR_NUMBER(key, member, load_default) \
  Number(key, offsetof(EmulatorOptions, member), load_default)

// The keys before the peripheral slots, then those after them.
const Field kHeadFields[] = {
    VELMOR_TEXT(kTargetKey, target, kTextLimit),
    VELMOR_TEXT(kArchKey, arch, sizeof(EmulatorOptions::arch)),
    VELMOR_TEXT(kCpuKey, cpu, kTextLimit),
    VELMOR_NUMBER(kMemSzKey, memsz, 0),
    VELMOR_TEXT(kMemTypeKey, memtype, kTextLimit),
    VELMOR_TEXT(kTapKey, tap, kTextLimit),
    VELMOR_NUMBER(kDisplayKey, display, kDisplayDefault),
    VELMOR_NUMBER(kSdSzKey, sd_sz, 0),
    VELMOR_TEXT(kSdMemTypeKey, sd_memtype, kTextLimit),
    VELMOR_TEXT(kSdFileKey, sd_file, kTextLimit),
    VELMOR_NUMBER(kHdSzKey, hd_sz, 0),
    VELMOR_TEXT(kHdMemTypeKey, hd_memtype, kTextLimit),
    VELMOR_TEXT(kHdFileKey, hd_file, kTextLimit),
    VELMOR_NUMBER(kESerKey, eSer, 0),
    VELMOR_TEXT(kSerTypeKey, ser_type, kTextLimit),
    VELMOR_TEXT(kSerParamKey, ser_param, kTextLimit),
    VELMOR_NUMBER(kPeriNumKey, peri_num, 0),
};
// Kept apart from the head table because the numbered peripheral keys go between the two. Load,
// save and the line break check all walk these tables, so an entry added here takes part in all
// three.
const Field kTailFields[] = {
    VELMOR_TEXT(kOsKey, os, kTextLimit),
    VELMOR_TEXT(kInitrdKey, initrd, kTextLimit),
    VELMOR_TEXT(kKnlCmdKey, knlcmd, kKnlCmdLimit),
};

#undef VELMOR_TEXT
#undef VELMOR_NUMBER

// The offset counts bytes from the start of the record, hence the cast to char* before adding. It
// has to come from offsetof on this same record type.
char* FieldAt(EmulatorOptions* options, std::size_t offset) {
  return reinterpret_cast<char*>(options) + offset;
}
const char* FieldAt(const EmulatorOptions& options, std::size_t offset) {
  return reinterpret_cast<const char*>(&options) + offset;
}

// Copies the bytes out instead of dereferencing a cast pointer, which keeps clear of aliasing and
// alignment rules. The member must be 32 bits wide.
std::uint32_t NumberAt(const EmulatorOptions& options, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, FieldAt(options, offset), sizeof value);
  return value;
}

const char* KeyOf(const Field& field) { return field.is_text ? field.text.key : field.number.key; }

// Stores the field's value as read (GetString of its key): a text cut at its load limit, a
// number as GetUInt reads it.
void StoreField(const Field& field, const std::string& value, EmulatorOptions* options) {
  if (field.is_text) {
    common::BoundedCopy(FieldAt(options, field.text.offset), value.c_str(), value.size(),
                        field.text.load_limit);
  } else {
    std::uint32_t number = StoredUInt(value.c_str(), field.number.load_default);
    std::memcpy(FieldAt(options, field.number.offset), &number, sizeof number);
  }
}

// Caps a count at the number of slots: 3 stays 3, 20 becomes 16. Load, save and validation share
// it, so they agree on which slots count.
std::uint32_t SlotsInUse(std::uint32_t peri_num) {
  return peri_num < kMaxPeripheralSlots ? peri_num : kMaxPeripheralSlots;
}

// An INI entry ends with its line, so a CR or LF inside a value would turn the rest of it into a
// line of its own.
bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// Each text of the record as it will be written, with the key it goes under.
std::vector<std::pair<std::string, std::string>> RecordTexts(const EmulatorOptions& options) {
  std::vector<std::pair<std::string, std::string>> texts;
  // "name" is a label for the message here, not a key of the section.
  texts.emplace_back("name", common::FieldText(options.name, sizeof options.name));
  auto add = [&](const Field& field) {
    // Numbers are written as decimal digits and cannot hold a line break, so they are left out.
    if (!field.is_text) return;
    texts.emplace_back(field.text.key, common::FieldText(FieldAt(options, field.text.offset),
                                                         field.text.field_size));
  };
  for (const Field& field : kHeadFields) add(field);
  for (const Field& field : kTailFields) add(field);
  std::uint32_t slots = SlotsInUse(options.peri_num);
  for (std::uint32_t i = 0; i < slots; ++i) {
    const PeripheralSlot& slot = options.peri_slots[i];
    // Slot 0 gives "peri0" and "peri_param0", the same names that load and save form.
    texts.emplace_back(FormatName(kPeriKeyFormat, i),
                       common::FieldText(slot.peri, sizeof slot.peri));
    texts.emplace_back(FormatName(kPeriParamKeyFormat, i),
                       common::FieldText(slot.peri_param, sizeof slot.peri_param));
  }
  return texts;
}

}  // namespace

void LoadEmulatorFieldsOfEach(const std::vector<std::string>& names,
                              const std::vector<const char*>& keys,
                              const std::function<void(const EmulatorOptions&)>& visit) {
  std::vector<const Field*> fields;
  std::vector<const char*> field_keys;
  for (const char* key : keys) {
    auto match = [&](const Field& field) {
      if (key != nullptr && KeyOf(field)[0] == key[0] && std::strcmp(KeyOf(field), key) == 0) {
        fields.push_back(&field);
        field_keys.push_back(KeyOf(field));
      }
    };
    for (const Field& field : kHeadFields) match(field);
    for (const Field& field : kTailFields) match(field);
  }
  CIni ini(GetIniFilePath());
  // Every record from one state of the file.
  platform::ProfileReadScope scope(ini.path());
  // One record for all: it is large, and each load sets every field asked for.
  auto record = std::make_unique<EmulatorOptions>();
  std::memset(record.get(), 0, sizeof *record);
  std::vector<std::string> values;
  for (const std::string& name : names) {
    common::BoundedCopy(record->name, name.c_str(), kTextLimit);
    ini.GetStrings(name.c_str(), field_keys, &values);
    for (std::size_t i = 0; i < fields.size(); ++i) StoreField(*fields[i], values[i], record.get());
    visit(*record);
  }
}

int LoadEmulatorOptions(EmulatorOptions* options, const char* name) {
  if (name == nullptr || options == nullptr) return 0;
  CIni ini(GetIniFilePath());
  // The record's keys come from one state of the file, checked once for all of them, and are
  // read in two batches: the head fields, then the slots that peri_num counts and the tail.
  platform::ProfileReadScope scope(ini.path());
  common::BoundedCopy(options->name, name, kTextLimit);
  std::vector<const char*> keys;
  for (const Field& field : kHeadFields) keys.push_back(KeyOf(field));
  std::vector<std::string> values = ini.GetStrings(name, keys);
  for (std::size_t i = 0; i < std::size(kHeadFields); ++i) {
    StoreField(kHeadFields[i], values[i], options);
  }
  // The record has 16 slots; a larger stored count is cut so no reader walks past them.
  options->peri_num = SlotsInUse(options->peri_num);
  std::vector<std::string> slot_keys;
  for (std::uint32_t i = 0; i < options->peri_num; ++i) {
    slot_keys.push_back(FormatName(kPeriKeyFormat, i));
    slot_keys.push_back(FormatName(kPeriParamKeyFormat, i));
  }
  keys.clear();
  for (const std::string& key : slot_keys) keys.push_back(key.c_str());
  for (const Field& field : kTailFields) keys.push_back(KeyOf(field));
  values = ini.GetStrings(name, keys);
  for (std::uint32_t i = 0; i < options->peri_num; ++i) {
    PeripheralSlot& slot = options->peri_slots[i];
    const std::string& peri = values[2 * i];
    common::BoundedCopy(slot.peri, peri.c_str(), peri.size(), kTextLimit);
    const std::string& param = values[2 * i + 1];
    common::BoundedCopy(slot.peri_param, param.c_str(), param.size(), kTextLimit);
  }
  for (std::size_t i = 0; i < std::size(kTailFields); ++i) {
    StoreField(kTailFields[i], values[slot_keys.size() + i], options);
  }
  return 1;
}

// Reports the first problem found, the name's before those of the texts. A break in the second
// slot's parameter gives "peri_param1 holds a line break".
std::string ValidateForSave(const EmulatorOptions& options, const CIni& ini) {
  std::string name = common::FieldText(options.name, sizeof options.name);
  std::string arch = common::FieldText(options.arch, sizeof options.arch);
  std::string why = NameProblem(name, ini, arch);
  if (!why.empty()) return why;
  for (const auto& [key, text] : RecordTexts(options)) {
    if (HasLineBreak(text)) return key + " holds a line break";
  }
  return std::string();
}

void SaveOptions(const EmulatorOptions& options) {
  CIni ini(GetIniFilePath());
  // The refusal is silent. A caller that needs the reason has to call ValidateForSave itself.
  if (!ValidateForSave(options, ini).empty()) return;
  std::string name = common::FieldText(options.name, sizeof options.name);
  std::string arch = common::FieldText(options.arch, sizeof options.arch);
  std::vector<platform::ProfileWrite> writes;
  // The name serves as both key and value: saving "board1" for "arm" puts board1=board1 in
  // [arm_name]. A repeated save therefore addresses the same key instead of adding another.
  writes.push_back({FormatName(kNameListFormat, arch), name, name});
  auto put = [&](const std::string& key, const std::string& value) {
    writes.push_back({name, key, value});
  };
  auto put_field = [&](const Field& field) {
    if (field.is_text) {
      put(field.text.key,
          common::FieldText(FieldAt(options, field.text.offset), field.text.field_size));
    } else {
      // Yields plain unsigned decimal, the form that GetUInt reads back, up to 4294967295.
      put(field.number.key, std::to_string(NumberAt(options, field.number.offset)));
    }
  };
  for (const Field& field : kHeadFields) put_field(field);
  // Only slots in use are written. After a save with 3 slots and then one with 1, peri1 and peri2
  // stay in the file, but loading stops at peri_num and passes over them.
  std::uint32_t slots = SlotsInUse(options.peri_num);
  for (std::uint32_t i = 0; i < slots; ++i) {
    const PeripheralSlot& slot = options.peri_slots[i];
    put(FormatName(kPeriKeyFormat, i), common::FieldText(slot.peri, sizeof slot.peri));
    put(FormatName(kPeriParamKeyFormat, i),
        common::FieldText(slot.peri_param, sizeof slot.peri_param));
  }
  for (const Field& field : kTailFields) put_field(field);
  ini.WriteBatch(writes);
}

void DeleteOptions(const char* name, const char* arch) {
  if (name == nullptr || name[0] == '\0') return;
  CIni ini(GetIniFilePath());
  std::string arch_text = arch == nullptr ? std::string() : std::string(arch);
  // The last write below drops a whole section, so a name that belongs to the catalog must be
  // turned away before anything is queued.
  if (IsCatalogSection(name, ini, arch_text)) return;
  std::vector<platform::ProfileWrite> writes;
  // With a NULL arch no name list is searched, and only the configuration's section is removed.
  if (arch != nullptr) {
    std::string list = FormatName(kNameListFormat, arch_text);
    std::vector<std::string> keys;
    ini.GetKeyNames(list.c_str(), &keys);
    for (const std::string& key : keys) {
      // Matches on the value, not the key, because an entry may be registered under a key that
      // differs from the name.
      if (ini.GetString(list.c_str(), key.c_str(), "") == name) {
        // A missing value asks for the key to be removed; a missing key, as in the write after
        // this block, asks for the whole section.
        writes.push_back({list, key, std::nullopt});
        break;
      }
    }
  }
  // Queued even when no registration was found. It also takes keys that the record does not carry,
  // such as tap_ip and shell_prompt.
  writes.push_back({name, std::nullopt, std::nullopt});
  ini.WriteBatch(writes);
}

void LoadDefaultOptions(const char* arch, EmulatorOptions* options) {
  if (options == nullptr) return;
  // "arm" gives "arm_default", a section with the same keys as a configuration, so the ordinary
  // loader can read it.
  std::string section = FormatName(kDefaultFormat, arch == nullptr ? kDefaultArch : arch);
  LoadEmulatorOptions(options, section.c_str());
  // The loader has just stored the section name, such as "arm_default", as the record's name. Left
  // there, it would pass for the name of a configuration.
  std::memset(options->name, 0, sizeof options->name);
}

bool HasConfigurationSection(const std::string& name, const CIni& ini, const std::string& arch) {
  if (name.empty()) return false;
  std::vector<std::string> keys;
  ini.GetKeyNames(name.c_str(), &keys);
  // A section without keys counts as absent, and the catalog is consulted only once keys were
  // found.
  return !keys.empty() && !IsCatalogSection(name, ini, arch);
}

}  // namespace velmor::config
