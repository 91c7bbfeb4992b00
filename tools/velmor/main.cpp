// main.cpp: the velmor command-line tool: every power of the library for people and scripts.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/velmor/commands.h"
#include "tools/velmor/context.h"
#include "tools/velmor/output.h"
#include "tools/velmor/version.h"

namespace velmor::tool {

CLI::App* AddCommand(const CommandSet& set, CLI::App& parent, const std::string& name,
                     const std::string& description, bool json, Action action) {
  CLI::App* command = parent.add_subcommand(name, description);
  if (json) command->add_flag("--json", *set.json, "print the data as JSON");
  Action* chosen = set.chosen;
  command->callback([chosen, action] { *chosen = action; });
  return command;
}

CLI::App* AddCommandWithoutIni(const CommandSet& set, CLI::App& parent, const std::string& name,
                               const std::string& description, bool json, Action action) {
  CLI::App* command = AddCommand(set, parent, name, description, json, action);
  Action* chosen = set.chosen;
  bool* without_ini = set.without_ini;
  command->callback([chosen, without_ini, action] {
    *chosen = action;
    *without_ini = true;
  });
  return command;
}

namespace {

int Run(int argc, char** argv) {
  CLI::App app(
      "velmor: emulator configurations, catalog, QEMU starts and TAP adapters of a "
      "working directory",
      "velmor");
  std::string dir;
  bool json = false;
  bool version = false;
  app.add_option("-C,--dir", dir, "the working directory (default: the current one)");
  app.add_flag("--json", json, "print the data as JSON");
  // The tool's own flag rather than CLI11's, which prints before --json is known.
  app.add_flag("--version", version, "the tool's version");
  // At most one command; none is refused after parsing, so that an unknown word is named as
  // such rather than taken for a missing command.
  app.require_subcommand(0, 1);
  Action chosen;
  bool without_ini = false;
  CommandSet set{app, &chosen, &json, &without_ini};
  AddStoreCommands(set);
  AddCatalogCommands(set);
  AddLaunchCommands(set);
  AddSerialCommands(set);
  AddProcessCommands(set);
  AddAdapterCommands(set);
  AddRunCommand(set);
  AddOnboardingCommands(set);
  AddExportCommands(set);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help is no error: CLI11 prints it.
    if (error.get_exit_code() == 0) return app.exit(error) == 0 ? kExitDone : kExitUsage;
    PrintError(std::string(error.what()) + " (--help lists the commands and options)");
    return kExitUsage;
  }
  if (version) {
    if (json) {
      PrintJson({{"name", "velmor"}, {"version", LibraryVersion()}});
    } else {
      PrintLine(std::string("velmor ") + LibraryVersion());
    }
    return kExitDone;
  }
  if (!chosen) {
    PrintError("no command given (velmor --help lists them)");
    return kExitUsage;
  }
  try {
    return chosen(without_ini ? NameWorkDirectory(dir, json) : OpenWorkDirectory(dir, json));
  } catch (const Failure& failure) {
    PrintError(failure.what());
    return failure.code();
  }
}

}  // namespace
}  // namespace velmor::tool

int main(int argc, char** argv) {
  int code = velmor::tool::kExitFailed;
  try {
    code = velmor::tool::Run(argc, argv);
  } catch (const std::exception& error) {
    velmor::tool::PrintError(error.what());
  }
  // The parsed Emulator.ini the store keeps can be tens of megabytes of small pieces: freeing
  // them one by one at exit would take longer than the command. Everything the tool holds is
  // the system's to release (files, locks, memory); what it printed is flushed first.
  std::fflush(nullptr);
  std::_Exit(code);
}
