// fields.cpp: the field table of EmulatorOptions and the checked stores into it.
#include "tools/velmor/fields.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config/configuration_name.h"
#include "config/ini_layout.h"
#include "config/own_keys.h"
#include "tools/velmor/context.h"
#include "tools/velmor/did_you_mean.h"

namespace velmor::tool {
namespace {

// Gives access to the members of EmulatorOptions by key name, through a table of byte offsets and
// sizes. The fields before and after the peripheral slots stand in two fixed tables, while
// PeripheralField computes a slot's entry; FindField joins them into one list to search.
// FieldValue and FieldNumber read a field's bytes, and SetField checks a value before it writes
// them. ApplyAssignments drives the write path: it splits each assignment, finds the field and
// stores into a copy that replaces the record at the end. The bytes are reached without type
// checks, so each entry's kind must fit the member it points to.
#define VELMOR_TEXT(key, member)                                                              \
  Field {                                                                                     \
    key, FieldKind::kText, offsetof(EmulatorOptions, member), sizeof(EmulatorOptions::member) \
  }
// The size is that of a 32-bit number whatever the member is, and FieldNumber and SetField copy
// exactly that many bytes. A member listed with this macro must therefore be four bytes wide.
#define VELMOR_NUMBER(key, member) \
  Field { key, FieldKind::kNumber, offsetof(EmulatorOptions, member), sizeof(std::uint32_t) }

// The order matters, as the field reference and the name lists follow it. The store check in
// library.cpp compares records through these tables too, so a member left out here could be lost
// in a save without being noticed.
const std::vector<Field> kHead = {
    VELMOR_TEXT(config::kTargetKey, target),
    VELMOR_TEXT(config::kArchKey, arch),
    VELMOR_TEXT(config::kCpuKey, cpu),
    VELMOR_NUMBER(config::kMemSzKey, memsz),
    VELMOR_TEXT(config::kMemTypeKey, memtype),
    VELMOR_TEXT(config::kTapKey, tap),
    VELMOR_NUMBER(config::kDisplayKey, display),
    VELMOR_NUMBER(config::kSdSzKey, sd_sz),
    VELMOR_TEXT(config::kSdMemTypeKey, sd_memtype),
    VELMOR_TEXT(config::kSdFileKey, sd_file),
    VELMOR_NUMBER(config::kHdSzKey, hd_sz),
    VELMOR_TEXT(config::kHdMemTypeKey, hd_memtype),
    VELMOR_TEXT(config::kHdFileKey, hd_file),
    VELMOR_NUMBER(config::kESerKey, eSer),
    VELMOR_TEXT(config::kSerTypeKey, ser_type),
    VELMOR_TEXT(config::kSerParamKey, ser_param),
    VELMOR_NUMBER(config::kPeriNumKey, peri_num),
};
const std::vector<Field> kTail = {
    VELMOR_TEXT(config::kOsKey, os),
    VELMOR_TEXT(config::kInitrdKey, initrd),
    VELMOR_TEXT(config::kKnlCmdKey, knlcmd),
};

#undef VELMOR_TEXT
#undef VELMOR_NUMBER

// Replaces the two characters "%d" with the slot number: "peri%d" and 3 give "peri3". The format
// must contain "%d", or replace throws std::out_of_range.
std::string SlotKey(const char* format, unsigned slot) {
  std::string key = format;
  return key.replace(key.find("%d"), 2, std::to_string(slot));
}

// Takes decimal digits alone: a sign, a blank or a hexadecimal form is refused, while leading
// zeros pass, so "007" is 7. The output is written only on success.
bool ParseNumber(const std::string& text, std::uint32_t* number) {
  // The largest 32-bit value, 4294967295, has ten digits. The limit also keeps the sum below far
  // within 64 bits, so the loop cannot overflow. An eleven-character "00000000001" is refused as
  // well.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Ten digits can still be too much: 4294967296 passes the length test and is refused here.
  if (value > UINT32_MAX) return false;
  *number = static_cast<std::uint32_t>(value);
  return true;
}

char* FieldBytes(EmulatorOptions* record, const Field& field) {
  return reinterpret_cast<char*>(record) + field.offset;
}
const char* FieldBytes(const EmulatorOptions& record, const Field& field) {
  return reinterpret_cast<const char*>(&record) + field.offset;
}

// The field that holds the unit of a size field, "" for any other field.
std::string UnitFieldOf(const std::string& size_field) {
  if (size_field == config::kMemSzKey) return config::kMemTypeKey;
  if (size_field == config::kSdSzKey) return config::kSdMemTypeKey;
  if (size_field == config::kHdSzKey) return config::kHdMemTypeKey;
  return std::string();
}

}  // namespace

const std::vector<Field>& HeadFields() { return kHead; }
const std::vector<Field>& TailFields() { return kTail; }

// Finds the member by arithmetic: the parameter of slot 2 lies two whole slots after the start of
// peri_slots, plus the offset of peri_param. The slot is not checked, so callers must keep it
// below kMaxPeripheralSlots or the offset leaves the array.
Field PeripheralField(unsigned slot, bool param) {
  // The 0 for the type relies on peri being the first member of PeripheralSlot.
  std::size_t offset = offsetof(EmulatorOptions, peri_slots) + slot * sizeof(PeripheralSlot) +
                       (param ? offsetof(PeripheralSlot, peri_param) : 0);
  // The size of peri serves both members, so the two must stay equally long.
  return Field{SlotKey(param ? config::kPeriParamKeyFormat : config::kPeriKeyFormat, slot),
               FieldKind::kText, offset, sizeof(PeripheralSlot::peri)};
}

// The name must match exactly, letter case included. The pointer leads into a static list and
// stays valid; callers do not free it.
const Field* FindField(const std::string& name) {
  static const std::vector<Field> all = [] {
    std::vector<Field> fields = kHead;
    for (unsigned slot = 0; slot < config::kMaxPeripheralSlots; ++slot) {
      fields.push_back(PeripheralField(slot, false));
      fields.push_back(PeripheralField(slot, true));
    }
    fields.insert(fields.end(), kTail.begin(), kTail.end());
    return fields;
  }();
  for (const Field& field : all) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// These are the candidates for the "did you mean" hint. A settable own key is listed although
// FindField returns nullptr for it, because it has no place in the record.
std::vector<std::string> FieldNames() {
  std::vector<std::string> names;
  for (const Field& field : kHead) names.push_back(field.name);
  for (unsigned slot = 0; slot < config::kMaxPeripheralSlots; ++slot) {
    names.push_back(PeripheralField(slot, false).name);
    names.push_back(PeripheralField(slot, true).name);
  }
  for (const Field& field : kTail) names.push_back(field.name);
  for (const config::OwnKey& own : config::kOwnKeys) {
    if (own.settable) names.push_back(own.key);
  }
  return names;
}

// The slots appear as two runs to keep the message short. Their bounds are written out here and
// have to follow kMaxPeripheralSlots by hand.
std::string FieldNameList() {
  std::string list;
  for (const Field& field : kHead) list += field.name + " ";
  list += "peri0..peri15 peri_param0..peri_param15";
  for (const Field& field : kTail) list += " " + field.name;
  // The section's own keys that set and new take beside the record's fields.
  for (const config::OwnKey& own : config::kOwnKeys) {
    if (own.settable) list += " " + std::string(own.key);
  }
  return list;
}

// The length is bounded by the field's size, so a text that fills its field without a NUL is not
// read into the next member.
std::string FieldValue(const EmulatorOptions& record, const Field& field) {
  if (field.kind == FieldKind::kNumber) return std::to_string(FieldNumber(record, field));
  const char* bytes = FieldBytes(record, field);
  return std::string(bytes, strnlen(bytes, field.size));
}

// Does not look at the field's kind: a text field would give its first four bytes as a number.
// Copying the bytes avoids reading them through a pointer of another type.
unsigned FieldNumber(const EmulatorOptions& record, const Field& field) {
  std::uint32_t number = 0;
  std::memcpy(&number, FieldBytes(record, field), sizeof number);
  return number;
}

std::string SetField(EmulatorOptions* record, const Field& field, const std::string& value) {
  if (field.kind == FieldKind::kNumber) {
    std::uint32_t number = 0;
    if (!ParseNumber(value, &number)) {
      std::string why =
          "'" + value + "' is not a number from 0 to 4294967295 (field " + field.name + ")";
      // A size written with its unit: the unit is a field of its own.
      const std::size_t digits = value.find_first_not_of("0123456789");
      const std::string unit_field = UnitFieldOf(field.name);
      // For "memsz=512MB" digits is 3, and the hint reads "memsz=512 memtype=MB". A value that
      // starts with no digit, such as "MB", or has digits alone but is too large gets the plain
      // message.
      if (!unit_field.empty() && digits != 0 && digits != std::string::npos) {
        why += ": the unit goes into " + unit_field + ", as in " + field.name + "=" +
               value.substr(0, digits) + " " + unit_field + "=" + value.substr(digits);
      }
      return why;
    }
    // The count bounds loops over the slot array, so it may equal the number of slots but not
    // exceed it.
    if (field.name == config::kPeriNumKey && number > config::kMaxPeripheralSlots) {
      return "peri_num is at most " + std::to_string(config::kMaxPeripheralSlots);
    }
    std::memcpy(FieldBytes(record, field), &number, sizeof number);
    return std::string();
  }
  // The field must keep a NUL inside it: the stored text is read up to the first NUL, and a
  // cut value would be saved silently shorter.
  if (value.size() >= field.size) {
    return "the value of " + field.name + " has " + std::to_string(value.size()) +
           " bytes; the field holds at most " + std::to_string(field.size - 1);
  }
  // Refused before anything is written: a value the store would give back as another text.
  std::string why = config::StoredTextProblem(value);
  if (!why.empty()) return "the value of " + field.name + " " + why;
  char* bytes = FieldBytes(record, field);
  // The whole field is cleared first. Without this, storing "xy" over "abcdef" would leave
  // "xycdef", as the copy below brings no NUL.
  std::memset(bytes, 0, field.size);
  std::memcpy(bytes, value.data(), value.size());
  return std::string();
}

// All assignments go into a copy, so a failure at the third one also drops the first two. When a
// field is named twice, the later value wins.
void ApplyAssignments(EmulatorOptions* record, const std::vector<std::string>& assignments) {
  EmulatorOptions changed = *record;
  for (const std::string& assignment : assignments) {
    // Splitting at the first "=" lets the value hold more of them: "knlcmd=root=/dev/vda" sets
    // knlcmd to "root=/dev/vda".
    std::size_t equals = assignment.find('=');
    // A malformed assignment and an unknown field are mistakes of the command line, like an
    // unknown option; a value the field cannot take is refused data.
    if (equals == std::string::npos || equals == 0) {
      throw Failure("'" + assignment + "' is not FIELD=VALUE", kExitUsage);
    }
    std::string name = assignment.substr(0, equals);
    const Field* field = FindField(name);
    if (field == nullptr) {
      throw Failure("no field named '" + name + "'" + DidYouMean(name, FieldNames()) +
                        "; the fields are: " + FieldNameList(),
                    kExitUsage);
    }
    std::string why = SetField(&changed, *field, assignment.substr(equals + 1));
    if (!why.empty()) throw Failure(why);
  }
  *record = changed;
}

}  // namespace velmor::tool
