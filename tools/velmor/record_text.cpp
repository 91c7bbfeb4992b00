// record_text.cpp: the field table walked in save order.
#include "tools/velmor/record_text.h"

#include <algorithm>

#include "config/ini_layout.h"
#include "tools/velmor/fields.h"
#include "tools/velmor/library.h"

namespace velmor::tool {
namespace {

// Prints a record as FIELD=VALUE lines or as a JSON document. Both forms walk the same field
// tables in the same order: name, head fields, peripheral slots, tail fields. They share one clamp
// on the slot count, so a peri_num above kMaxPeripheralSlots never leads either walk past that
// limit.
unsigned SlotsInUse(const EmulatorOptions& record) {
  return std::min(record.peri_num, config::kMaxPeripheralSlots);
}

}  // namespace

std::vector<std::string> RecordLines(const EmulatorOptions& record) {
  std::vector<std::string> lines = {"name=" + Text(record.name, sizeof record.name)};
  for (const Field& field : HeadFields())
    lines.push_back(field.name + "=" + FieldValue(record, field));
  for (unsigned slot = 0; slot < SlotsInUse(record); ++slot) {
    // False asks for the slot's peri and true for its peri_param, so each slot's pair stays
    // together; two slots in use give four lines.
    for (bool param : {false, true}) {
      Field field = PeripheralField(slot, param);
      lines.push_back(field.name + "=" + FieldValue(record, field));
    }
  }
  for (const Field& field : TailFields())
    lines.push_back(field.name + "=" + FieldValue(record, field));
  return lines;
}

Json RecordJson(const EmulatorOptions& record) {
  Json document;
  document["name"] = Text(record.name, sizeof record.name);
  // Json is an ordered type, so the order of the calls to put is the order of the printed keys.
  auto put = [&](const Field& field) {
    if (field.kind == FieldKind::kNumber) {
      document[field.name] = FieldNumber(record, field);
    } else {
      document[field.name] = FieldValue(record, field);
    }
  };
  for (const Field& field : HeadFields()) put(field);
  // Starting from an explicit array makes a record without slots in use print [] rather than null.
  Json peripherals = Json::array();
  for (unsigned slot = 0; slot < SlotsInUse(record); ++slot) {
    peripherals.push_back({{"peri", FieldValue(record, PeripheralField(slot, false))},
                           {"peri_param", FieldValue(record, PeripheralField(slot, true))}});
  }
  document["peripherals"] = peripherals;
  for (const Field& field : TailFields()) put(field);
  return document;
}

}  // namespace velmor::tool
