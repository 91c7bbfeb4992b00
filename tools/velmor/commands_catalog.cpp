// commands_catalog.cpp: catalog and arch: what the working directory's catalog offers.
#include <memory>
#include <string>
#include <vector>

#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/command_line.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"

namespace velmor::tool {
namespace {

// The text before the first "(": a peripheral's template key.
std::string BeforeParenthesis(const std::string& text) { return text.substr(0, text.find('(')); }

// The separator goes in front of a value whenever text already holds something: "a" and "b" give
// "a, b". An empty list gives "(none)", so a printed line does not end in nothing.
std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : ", ") + value;
  return text.empty() ? "(none)" : text;
}

// Gathers the whole catalog as JSON values first, then prints the document or walks the same
// values for the text form, so both forms show the same data. A key renamed while building must be
// renamed in the text part too.
int Catalog(const Context& context) {
  config::CIni ini(context.ini_path);
  Json arches = Json::array();
  for (const std::string& arch : Architectures(context)) {
    Json targets = Json::array();
    // SlotValues takes a function of buffer, count and size, so the lambda supplies the
    // architecture as the extra first argument. The getters further down need no such argument and
    // are passed directly.
    for (const std::string& target : SlotValues(
             [&arch](char*b, int c, int s) { return GetEmulatorTarget(arch.c_str(), b, c, s); })) {
      // The CPUs of a board are listed in the section named after its machine name.
      std::string machine = launch::MachineName(target);
      targets.push_back({{"target", target},
                         {"machine", machine},
                         {"cpus", SlotValues([&machine](char* b, int c, int s) {
                            return GetEmulatorCPU(machine.c_str(), b, c, s);
                          })}});
    }
    // The section name is made from the architecture's name; a missing exec or title key becomes
    // an empty string and the architecture stays in the list.
    std::string qemu = config::FormatName(config::kQemuFormat, arch);
    arches.push_back({{"name", arch},
                      {"exec", ini.GetString(qemu.c_str(), config::kExecKey, "")},
                      {"title", ini.GetString(qemu.c_str(), config::kTitleKey, "")},
                      {"targets", targets}});
  }
  Json units = Json::array();
  for (const std::string& unit : SlotValues(GetMemType)) {
    std::string section = config::FormatName(config::kUnitSizeFormat, unit);
    units.push_back(
        {{"name", unit}, {"suffix", ini.GetString(section.c_str(), config::kUnitSizeKey, "")}});
  }
  Json peripherals = Json::array();
  for (const std::string& peri : SlotValues(GetPeriType)) {
    // The template is looked up by the short key while the entry keeps the full name: "disk(usb)"
    // is looked up as "disk". Without a parenthesis, find returns npos and substr keeps the whole
    // text.
    std::string key = BeforeParenthesis(peri);
    peripherals.push_back(
        {{"name", peri}, {"template", ini.GetString(config::kPeriParamSection, key.c_str(), "")}});
  }
  // The arrays are copied into the document, so units and peripherals can still be walked for the
  // text form below.
  Json document = {
      {"architectures", arches},
      {"memory_units", units},
      {"serial_types", SlotValues(GetSerialType)},
      {"serial_template", ini.GetString(config::kSerialParamSection, config::kSerialParamKey, "")},
      {"peripheral_types", peripherals},
      {"driver_versions", SlotValues(GetTapDrvVer)},
      {"image_tool", ini.GetString(config::kImgToolSection, config::kImgToolKey, "")},
  };
  if (context.json) {
    PrintJson(document);
    return kExitDone;
  }
  // The typed get calls rely on how the values were built above: names, exec, title and suffix are
  // strings, cpus is an array of strings.
  for (const Json& arch : document["architectures"]) {
    PrintLine("architecture " + arch["name"].get<std::string>() + "  (exec " +
              arch["exec"].get<std::string>() + ", title " + arch["title"].get<std::string>() +
              ")");
    for (const Json& target : arch["targets"]) {
      PrintLine("  target " + target["target"].get<std::string>() +
                "  cpus: " + Joined(target["cpus"].get<std::vector<std::string>>()));
    }
  }
  std::vector<std::string> unit_texts;
  for (const Json& unit : units) {
    // A unit without a configured suffix still appears, with empty parentheses after its name.
    unit_texts.push_back(unit["name"].get<std::string>() + " (" +
                         unit["suffix"].get<std::string>() + ")");
  }
  PrintLine("memory units: " + Joined(unit_texts));
  PrintLine("serial types: " + Joined(document["serial_types"].get<std::vector<std::string>>()) +
            "  (template " + document["serial_template"].get<std::string>() + ")");
  std::vector<std::string> peri_texts;
  for (const Json& peri : peripherals) {
    peri_texts.push_back(peri["name"].get<std::string>() + " [" +
                         peri["template"].get<std::string>() + "]");
  }
  PrintLine("peripheral types: " + Joined(peri_texts));
  PrintLine("driver versions: " +
            Joined(document["driver_versions"].get<std::vector<std::string>>()));
  PrintLine("image tool: " + document["image_tool"].get<std::string>());
  return kExitDone;
}

int Arch(const Context& context, const std::string& target) {
  // An architecture name is at most 32 bytes; one more keeps room for the NUL.
  char arch[33] = {};
  // A result of 0 means that no architecture has the target. The size passed is 32, so the last of
  // the 33 zeroed bytes stays a NUL even for a name of full length.
  if (GetArch(target.c_str(), arch, sizeof arch - 1) == 0) {
    throw Failure("no architecture has the target '" + target + "'" + InIni(context));
  }
  std::string name = Text(arch, sizeof arch);
  if (context.json) {
    PrintJson({{"target", target}, {"arch", name}});
  } else {
    PrintLine(name);
  }
  return kExitDone;
}

}  // namespace

void AddCatalogCommands(const CommandSet& set) {
  // Catalog takes nothing but the context, so it serves as the action itself; arch below needs a
  // lambda to add its target.
  AddCommand(set, set.app, "catalog",
             "architectures, targets and their CPUs, memory units, serial and peripheral types, "
             "driver versions",
             true, Catalog);
  // Shared by the parser, which writes the target into it, and the action, which reads it after
  // this function has returned.
  auto target = std::make_shared<std::string>();
  CLI::App* arch = AddCommand(set, set.app, "arch", "the architecture of a target", true,
                              [target](const Context& c) { return Arch(c, *target); });
  // Because the option is required, the parser refuses a call without TARGET and Arch never runs
  // with an unset one.
  arch->add_option("TARGET", *target, "a target as the catalog writes it")->required();
}

}  // namespace velmor::tool
