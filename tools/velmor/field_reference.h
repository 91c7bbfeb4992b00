// field_reference.h: what each configuration field means, for `velmor fields` and the README.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmor::tool {

// One field (or the run of peripheral slot keys) as a user reads about it.
struct FieldReference {
  std::string name;           // the key; "peri0..peri15" stands for every slot's key
  std::string kind;           // "text" or "number"
  std::size_t max_bytes;      // a text's longest value; 0 for a number
  std::string unit;           // what the value is counted or written in
  std::string default_value;  // what a missing key loads as
  std::string meaning;
  std::string command_line;  // what it does to the emulator's command line
};

// Every field in the order a save writes it, then the keys a configuration's section may hold
// beside the record's (config::kOwnKeys).
const std::vector<FieldReference>& FieldReferences();

}  // namespace velmor::tool
