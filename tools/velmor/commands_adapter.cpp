// commands_adapter.cpp: adapters, adapter install, adapter rename, ip: the TAP adapters.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netadapter/adapter_address.h"
#include "netadapter/adapter_tools.h"
#include "platform/standard_output.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"

namespace velmor::tool {
namespace {

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

int Adapters(const Context& context) {
  Json document = Json::array();
  for (const std::string& name : AdapterNames()) {
    std::optional<netadapter::AdapterAddress> address =
        netadapter::FindAdapterByConnectionName(name);
    std::string dotted = address ? address->address : "";
    std::string mask = address ? address->mask : "";
    if (context.json) {
      document.push_back({{"name", name}, {"address", dotted}, {"mask", mask}});
    } else {
      PrintLine(name + (address ? "\t" + dotted + "/" + mask : "\t(no address)"));
    }
  }
  if (context.json) PrintJson(document);
  return kExitDone;
}

int Install(const Context& context, const std::string& section) {
  netadapter::ToolDescription tool = netadapter::ReadToolDescription(section.c_str());
  if (!tool.present()) {
    throw Failure("no install tool (\"exec\") in section '" + section + "'" + InIni(context));
  }
  std::size_t before = AdapterNames().size();
  PrintProgress("running the install tool " + netadapter::ToolProgramPath(tool) + " " + tool.param +
                " ...");
  {
    // The install tool talks to the person at the terminal: standard output keeps the data.
    auto aside = platform::SendStandardOutputToError();
    InstallTapNetWork(section.c_str());
  }
  std::vector<std::string> names = AdapterNames();
  if (names.size() <= before) {
    throw Failure("the install tool ran, but there are still " + std::to_string(names.size()) +
                  " TAP adapters");
  }
  if (context.json) {
    PrintJson({{"section", section}, {"adapters", names}});
  } else {
    PrintLine("installed a TAP adapter; there are now " + std::to_string(names.size()));
  }
  return kExitDone;
}

int Rename(const Context& context, const std::string& old_name, const std::string& new_name) {
  std::vector<std::string> names = AdapterNames();
  if (!Listed(names, old_name)) throw Failure("no TAP adapter named '" + old_name + "'");
  if (Listed(names, new_name)) throw Failure("a TAP adapter named '" + new_name + "' exists");
  {
    auto aside = platform::SendStandardOutputToError();
    ReNameTapNetWork(old_name.c_str(), new_name.c_str());
  }
  if (!Listed(AdapterNames(), new_name)) {
    throw Failure("the adapter '" + old_name + "' was not renamed to '" + new_name + "'");
  }
  if (context.json) {
    PrintJson({{"old", old_name}, {"new", new_name}});
  } else {
    PrintLine("renamed '" + old_name + "' to '" + new_name + "'");
  }
  return kExitDone;
}

int Ip(const Context& context, const std::string& name) {
  EmulatorOptions record = RequireConfiguration(context, name);
  // A dotted IPv4 address has at most 15 characters.
  char address[64] = {};
  if (GetEmulatorTapNetWorkIP(name.c_str(), address, sizeof address - 1) == 0) {
    std::string tap = Text(record.tap, sizeof record.tap);
    throw Failure(tap.empty() ? "'" + name + "' has no adapter yet (it gets one at its first start)"
                              : "the adapter '" + tap + "' of '" + name +
                                    "' does not exist or has no IPv4 address");
  }
  std::string dotted = Text(address, sizeof address);
  // The platform's list shows an adapter without an IPv4 address as 0.0.0.0.
  if (dotted == "0.0.0.0" || dotted.empty()) {
    throw Failure("the adapter '" + Text(record.tap, sizeof record.tap) + "' of '" + name +
                  "' has no IPv4 address (velmor check " + name + " says what is missing)");
  }
  if (context.json) {
    PrintJson({{"name", name}, {"tap", Text(record.tap, sizeof record.tap)}, {"address", dotted}});
  } else {
    PrintLine(dotted);
  }
  return kExitDone;
}

}  // namespace

void AddAdapterCommands(const CommandSet& set) {
  AddCommand(set, set.app, "adapters", "the TAP adapters and their addresses", true, Adapters);

  CLI::App* adapter = set.app.add_subcommand("adapter", "install or rename a TAP adapter");
  adapter->require_subcommand(1);
  auto section = std::make_shared<std::string>();
  CLI::App* install =
      AddCommand(set, *adapter, "install", "run the install tool of a section", true,
                 [section](const Context& c) { return Install(c, *section); });
  install->add_option("SECTION", *section, "the install section, such as tap_default's ver")
      ->required();
  auto old_name = std::make_shared<std::string>();
  auto new_name = std::make_shared<std::string>();
  CLI::App* rename = AddCommand(set, *adapter, "rename", "rename a TAP adapter", true,
                                [=](const Context& c) { return Rename(c, *old_name, *new_name); });
  rename->add_option("OLD", *old_name, "its name now")->required();
  rename->add_option("NEW", *new_name, "its new name")->required();

  auto name = std::make_shared<std::string>();
  CLI::App* ip = AddCommand(set, set.app, "ip", "the address of a configuration's adapter", true,
                            [name](const Context& c) { return Ip(c, RegisteredName(c, *name)); });
  ip->add_option("NAME", *name, "the configuration")->required();
}

}  // namespace velmor::tool
