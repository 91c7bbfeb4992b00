// commands_onboarding.cpp: fields and init, the commands a newcomer starts with; neither needs
// an Emulator.ini.
#include <string>

#include "tools/velmor/commands.h"
#include "tools/velmor/field_reference.h"
#include "tools/velmor/output.h"

namespace velmor::tool {
namespace {

std::string KindText(const FieldReference& field) {
  if (field.max_bytes == 0) return field.kind;
  return field.kind + ", at most " + std::to_string(field.max_bytes) + " bytes";
}

int Fields(const Context& context) {
  if (context.json) {
    Json list = Json::array();
    for (const FieldReference& field : FieldReferences()) {
      list.push_back({{"name", field.name},
                      {"kind", field.kind},
                      {"max_bytes", field.max_bytes},
                      {"unit", field.unit},
                      {"default", field.default_value},
                      {"meaning", field.meaning},
                      {"command_line", field.command_line}});
    }
    PrintJson(list);
    return kExitDone;
  }
  PrintLine(
      "The fields of a configuration, in the order Emulator.ini holds them. `velmor new` "
      "starts from the\narchitecture's [ARCH_default] section; a key missing there or in "
      "a configuration reads as\nthe default below.");
  for (const FieldReference& field : FieldReferences()) {
    PrintLine("");
    PrintLine(field.name + "  (" + KindText(field) + "; default " +
              (field.default_value.empty() ? "empty" : field.default_value) + ")");
    PrintLine("    unit: " + field.unit);
    PrintLine("    " + field.meaning);
    PrintLine("    command line: " + field.command_line);
  }
  return kExitDone;
}

}  // namespace

void AddOnboardingCommands(const CommandSet& set) {
  AddCommandWithoutIni(set, set.app, "fields",
                       "every configuration field: meaning, unit, default, command-line effect",
                       true, Fields);
}

}  // namespace velmor::tool
