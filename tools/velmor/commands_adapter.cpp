// commands_adapter.cpp: adapters, adapter install, adapter rename, ip: the TAP adapters.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/work_path.h"
#include "launch/owned_adapters.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_list.h"
#include "netadapter/adapter_tools.h"
#include "netadapter/host_interfaces.h"
#include "platform/adapter.h"
#include "platform/standard_output.h"
#include "platform/tap_access.h"
#include "process/process_runner.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"

namespace velmor::tool {
namespace {

// Lists, makes and renames the host's TAP adapters and reports the address of a configuration's
// adapter. Plain installs and renames run through library calls and are then judged by reading the
// adapter list again, since the list shows what really changed. An install for a user goes through
// SetUp, which picks the elevated install tool or directly made adapters, depending on the
// platform. The actions throw Failure when they cannot do their work, and otherwise print either
// one JSON document or plain text lines.
bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// An adapter without an address is still listed: JSON gives it empty address and mask strings, the
// text form says "(no address)".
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

// Success is measured by the number of adapters: with 2 before, 3 afterwards passes and 2 is a
// failure, whatever the tool itself reported.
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
    // The inner block limits the redirection to the tool's run. The result printed further down
    // must reach standard output again, where a script reads it.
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

// Filled by the parser for "adapter install". A non-empty user selects the set-up for that user;
// otherwise only the section is used, by the plain install.
struct SetUpArguments {
  std::string section;  // the install section; "" for [tap_default] ver
  std::string user;
  int count = 1;
};

// Windows: the catalog's install tool, run elevated count times, each adding one adapter.
int InstallWithTool(const Context& context, const SetUpArguments& arguments) {
  // A section given on the command line wins; without one, the catalog's default section is read
  // from the ini file.
  const std::string section =
      !arguments.section.empty()
          ? arguments.section
          : config::CIni(context.ini_path)
                .GetString(config::kTapDefaultSection, config::kTapDefaultVerKey, "");
  netadapter::ToolDescription tool = netadapter::ReadToolDescription(section.c_str());
  // An empty section is refused by itself, whatever the description read for it says.
  if (section.empty() || !tool.present()) {
    throw Failure("no install tool (\"exec\") in section '" + section + "'" + InIni(context) +
                  " (\"ver\" of [tap_default] names the section)");
  }
  // The tool is run once per adapter, and the count is taken anew each time. With --count 3, a
  // second run that adds nothing stops the loop, and the adapter from the first run stays.
  for (int i = 0; i < arguments.count; ++i) {
    const std::size_t before = AdapterNames().size();
    PrintProgress("running the install tool " + netadapter::ToolProgramPath(tool) + " " +
                  tool.param + " as administrator (" + std::to_string(i + 1) + " of " +
                  std::to_string(arguments.count) + ") ...");
    {
      auto aside = platform::SendStandardOutputToError();
      process::RunElevatedAndWait(netadapter::ToolProgramPath(tool), tool.param,
                                  config::GetDrvDirectory());
    }
    if (AdapterNames().size() <= before) {
      throw Failure("the install tool ran, but made no adapter (it must run as administrator)");
    }
  }
  // The list holds every TAP adapter found now, also those that were there before this command, so
  // it can be longer than count.
  const std::vector<std::string> names = AdapterNames();
  if (context.json) {
    PrintJson({{"user", arguments.user}, {"section", section}, {"adapters", names}});
  } else {
    PrintLine("installed " + std::to_string(arguments.count) + " TAP adapter" +
              (arguments.count == 1 ? "" : "s") + " for every user; there are now " +
              std::to_string(names.size()));
  }
  return kExitDone;
}

// Linux: persistent adapters owned by the user, each with its network and up, so that the
// user's starts change nothing that needs a privilege.
int InstallForUser(const Context& context, const SetUpArguments& arguments) {
  // Checked before anything is planned, so that a call without the privilege ends with the sudo
  // command to use instead of failing halfway.
  if (!platform::MayChangeAdapters()) {
    throw Failure("adapter install --for makes adapters for '" + arguments.user +
                  "' and must run once as root: sudo velmor adapter install --for " +
                  arguments.user);
  }
  std::string problem;
  // The plan is made against the host's present interfaces. An empty plan means that nothing can
  // be made, and problem then carries the reason for the message.
  const std::vector<launch::PlannedAdapter> planned = launch::PlanOwnedAdapters(
      config::CIni(context.ini_path), static_cast<std::size_t>(arguments.count),
      netadapter::ListHostInterfaces(), &problem);
  if (planned.empty()) throw Failure("no adapter made: " + problem);
  // An adapter that is there already and not the user's may be another folder's board's, or
  // the host's: it is neither taken over nor readdressed, and nothing is made.
  for (const launch::PlannedAdapter& adapter : planned) {
    if (platform::AdapterIsNotTheUsers(adapter.name, arguments.user)) {
      throw Failure("no adapter made: '" + adapter.name + "' exists already and is not " +
                    arguments.user +
                    "'s (another board or the host may use it); remove it, or "
                    "give this folder's configurations other adapter names (tap=NAME)");
    }
  }
  // Changes begin only here, after the ownership check has passed for the whole plan. The array
  // collects the adapters set up in this run; one that is held and skipped does not appear in it.
  Json made = Json::array();
  for (const launch::PlannedAdapter& adapter : planned) {
    // A board runs on it (an earlier set-up's adapter): it is the user's already, and keeps
    // its address.
    if (netadapter::IsTapAdapterHeld(adapter.name)) {
      PrintProgress("'" + adapter.name + "' is held by a running emulator and left as it is");
      continue;
    }
    // An empty string means success; any other text is the reason and becomes the error message.
    // Adapters finished in earlier rounds are kept.
    const std::string why = platform::MakeOwnedTapAdapter(adapter.name, arguments.user);
    if (!why.empty()) throw Failure(why);
    // The order matters: first the address, then the link up, then a check that both took effect.
    // The first step that fails skips the later ones and ends the command.
    if (!netadapter::SetAdapterAddress(adapter.name, adapter.address, adapter.mask) ||
        !netadapter::BringTapAdapterUp(adapter.name) ||
        !netadapter::TapAdapterReady(adapter.name, adapter.address, adapter.mask)) {
      throw Failure("the adapter '" + adapter.name + "' could not be given the address " +
                    adapter.address + "/" + adapter.mask + " and brought up");
    }
    made.push_back({{"name", adapter.name}, {"address", adapter.address}, {"mask", adapter.mask}});
    if (!context.json) {
      PrintLine(adapter.name + "\t" + adapter.address + "/" + adapter.mask + "\tfor " +
                arguments.user);
    }
  }
  if (context.json) PrintJson({{"user", arguments.user}, {"adapters", made}});
  return kExitDone;
}

int SetUp(const Context& context, const SetUpArguments& arguments) {
  // InstallForUser casts count to an unsigned size, where -1 would turn into a huge number, so
  // values below 1 must be stopped here.
  if (arguments.count < 1) throw Failure("--count must be 1 or more");
  if (platform::InstallToolMakesAdapters()) return InstallWithTool(context, arguments);
  // Reached only where adapters are made directly. There a section would have no effect, so it is
  // refused rather than silently dropped.
  if (!arguments.section.empty()) {
    throw Failure(
        "adapter install --for takes no section here: the adapters are made "
        "directly, with the catalog's networks");
  }
  return InstallForUser(context, arguments);
}

int Rename(const Context& context, const std::string& old_name, const std::string& new_name) {
  // Both names are checked before the rename, so a missing old name or a taken new one changes
  // nothing and gets its own message.
  std::vector<std::string> names = AdapterNames();
  if (!Listed(names, old_name)) throw Failure("no TAP adapter named '" + old_name + "'");
  if (Listed(names, new_name)) throw Failure("a TAP adapter named '" + new_name + "' exists");
  {
    auto aside = platform::SendStandardOutputToError();
    ReNameTapNetWork(old_name.c_str(), new_name.c_str());
  }
  // The list is read again because the earlier copy predates the rename; finding the new name in
  // it is the proof of success.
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
  // One byte less than the buffer is offered, so the last one stays zero and the text is
  // terminated at any length. A return of 0 means that no address was found.
  if (GetEmulatorTapNetWorkIP(name.c_str(), address, sizeof address - 1) == 0) {
    // The record tells two cases apart: an empty tap means no adapter was assigned yet, while a
    // name means that the assigned adapter is gone or has no address.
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
  // "adapter" alone does nothing, so the parser insists on exactly one of its subcommands.
  adapter->require_subcommand(1);
  // The parser writes into this object and the action reads it later, after this function has
  // returned. The action's own copy of the shared pointer keeps the object alive until then. The
  // names below are held the same way.
  auto set_up = std::make_shared<SetUpArguments>();
  CLI::App* install =
      AddCommand(set, *adapter, "install",
                 "run the install tool of a section; with --for, the one-time set-up for a user",
                 true, [set_up](const Context& c) {
                   // --for decides first: with it the section is optional, as SetUp deals with a
                   // missing one. Without it the section is required, which the parser cannot
                   // express, so it is checked here.
                   if (!set_up->user.empty()) return SetUp(c, *set_up);
                   if (set_up->section.empty())
                     throw Failure("give the install SECTION, or --for USER");
                   return Install(c, set_up->section);
                 });
  install->add_option("SECTION", set_up->section, "the install section, such as tap_default's ver");
  install->add_option("--for", set_up->user,
                      "make the adapters once, as root, for this user, who then starts boards "
                      "without privileges (Windows: the install tool, as administrator)");
  install->add_option("--count", set_up->count, "how many adapters (default 1)");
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
