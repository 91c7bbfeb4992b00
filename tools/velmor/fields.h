// fields.h: the fields of a configuration by their key names, for FIELD=VALUE and for show.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Velmor.h"

namespace velmor::tool {

enum class FieldKind { kText, kNumber };

// One field of EmulatorOptions under the key it is stored with.
struct Field {
  std::string name;
  FieldKind kind;
  std::size_t offset;  // in EmulatorOptions
  std::size_t size;    // bytes of the field
};

// The fields in the order a save writes them: the head fields (target .. peri_num), then
// os, initrd, knlcmd. The peripheral slots are apart (PeripheralFields).
const std::vector<Field>& HeadFields();
const std::vector<Field>& TailFields();
// "peri%d" and "peri_param%d" of slot i.
Field PeripheralField(unsigned slot, bool param);

// The field named name: any of the above, with peri0..peri15 and peri_param0..peri_param15.
// nullptr when there is none ("name" is not a field: it is the configuration's name).
const Field* FindField(const std::string& name);

// Every field name, then the own keys of the section that set takes (config::kOwnKeys), for
// the message that refuses an unknown one.
std::string FieldNameList();
// The same names one by one, each peripheral slot's too.
std::vector<std::string> FieldNames();

// A text field's bytes up to its NUL (or its whole size); a number in decimal.
std::string FieldValue(const EmulatorOptions& record, const Field& field);
unsigned FieldNumber(const EmulatorOptions& record, const Field& field);

// Stores value in the field. Returns "" when stored, else why it is refused: a text that
// would not end with a NUL inside its field, or that the store would not read back as it is
// (config::StoredTextProblem); a number that is not
// an unsigned 32-bit decimal (peri_num: 0 to 16). The record is unchanged when refused.
std::string SetField(EmulatorOptions* record, const Field& field, const std::string& value);

// Applies "FIELD=VALUE" assignments in order; throws Failure (exit 1) at the first unknown
// field or refused value, with the record then unchanged. A missing "=" is a usage error.
void ApplyAssignments(EmulatorOptions* record, const std::vector<std::string>& assignments);

}  // namespace velmor::tool
