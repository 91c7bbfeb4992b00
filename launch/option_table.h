// option_table.h: every value the emulator's command line carries: its option and how the
// value is written there, in one table that the start, the tool's cmdline and its check share.
#pragma once

#include <string>

namespace velmor::launch {

// How a value is written into the parameter text.
enum class Escaping {
  // Between double quotes, byte for byte unless it holds '"' or ends in '\' (QuotedValue).
  kQuoted,
  // QEMU's option syntax first (every ',' doubled, so a ',' stays part of the value), then
  // kQuoted.
  kOptionValueQuoted,
  // Put into a template from the catalog: quoted only when it would otherwise not stay one
  // argument (a blank, a quote), and escaped for quotes the template opened around it.
  kTemplateValue,
};

// One value of the command line: the option text written before it and its escaping.
struct OptionField {
  const char* option;
  Escaping escaping;
};

// The table. Options with no value (-nographic, -net nic) and the memory size, whose text is a
// number and a unit suffix from the catalog, stand in launch_layout.h.
inline constexpr OptionField kNameField{" -name ", Escaping::kOptionValueQuoted};
inline constexpr OptionField kMachineField{" -M ", Escaping::kQuoted};
inline constexpr OptionField kCpuField{"  -cpu ", Escaping::kQuoted};
inline constexpr OptionField kKernelField{" -kernel ", Escaping::kQuoted};
inline constexpr OptionField kInitrdField{" -initrd ", Escaping::kQuoted};
inline constexpr OptionField kAppendField{" -append ", Escaping::kQuoted};
inline constexpr OptionField kSdField{" -sd ", Escaping::kQuoted};
inline constexpr OptionField kHdField{" -hda ", Escaping::kQuoted};
// The serial and peripheral values go into their catalog templates, after a blank.
inline constexpr OptionField kSerialField{" ", Escaping::kTemplateValue};
inline constexpr OptionField kPeripheralField{" ", Escaping::kTemplateValue};

// The value escaped as its field says (for kTemplateValue: as it stands outside quotes).
std::string EscapeValue(Escaping escaping, const std::string& value);

// The option and the escaped value.
std::string OptionText(const OptionField& field, const std::string& value);

// The template with its first "%s" replaced by value as a kTemplateValue: quoted when it needs
// it and stands outside quotes, escaped for the quotes when the template opened them before it.
// An empty value is put in as nothing. Otherwise as FillTemplate.
std::string FillArgumentTemplate(const std::string& template_text, const std::string& value);

}  // namespace velmor::launch
