// template_text.h: templates from Emulator.ini filled without printf, and values quoted as one
// argument of the emulator's command line.
#pragma once

#include <functional>
#include <string>

namespace velmor::launch {

// The template with its first "%s" replaced by value and every "%%" by "%"; any other "%"
// sequence, a second "%s" included, stays as it stands. Steps by whole characters.
std::string FillTemplate(const std::string& template_text, const std::string& value);

// What a template's "%s" receives, given the text filled before it and the template after it.
using ValueWriter =
    std::function<std::string(const std::string& filled_before, const std::string& rest)>;

// FillTemplate with the value that write gives for the place of the first "%s".
std::string FillTemplateWith(const std::string& template_text, const ValueWriter& write);

// The value between double quotes, byte for byte, when it holds no '"' and does not end in
// '\'; otherwise quoted so that the Windows argument rules give back exactly the value.
std::string QuotedValue(const std::string& value);

// Every ',' doubled: QEMU's option syntax reads ",," as one ',' inside a value.
std::string DoubleCommas(const std::string& value);

}  // namespace velmor::launch
