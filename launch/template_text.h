// template_text.h: templates from Emulator.ini filled without printf, and values quoted as one
// argument of the emulator's command line.
#pragma once

#include <string>

namespace velmor::launch {

// The template with its first "%s" replaced by value and every "%%" by "%"; any other "%"
// sequence, a second "%s" included, stays as it stands. Steps by whole characters.
std::string FillTemplate(const std::string& template_text, const std::string& value);

// The value between double quotes, byte for byte, when it holds no '"' and does not end in
// '\'; otherwise quoted so that the Windows argument rules give back exactly the value.
std::string QuotedValue(const std::string& value);

// Every ',' doubled: QEMU's option syntax reads ",," as one ',' inside a value.
std::string DoubleCommas(const std::string& value);

}  // namespace velmor::launch
