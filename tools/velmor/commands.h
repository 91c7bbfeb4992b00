// commands.h: each group of commands adds its subcommands to the tool's parser; the one given on
// the command line leaves its action, which main runs once the working directory is open.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>

#include "tools/velmor/context.h"

namespace velmor::tool {

// What a command does, with its exit code.
using Action = std::function<int(const Context&)>;

// The parser and where the chosen command's action goes.
struct CommandSet {
  CLI::App& app;
  Action* chosen;
  // --json given after the command (before it, it is the tool's own flag).
  bool* json;
  // Set by a command that works in a folder without Emulator.ini (or without the folder).
  bool* without_ini;
};

// Adds a subcommand whose action is run; json says whether it takes --json.
CLI::App* AddCommand(const CommandSet& set, CLI::App& parent, const std::string& name,
                     const std::string& description, bool json, Action action);

// A command whose output is no data but the board's own bytes as they come: --json, after it
// or before it (velmor --json NAME), is refused alike as wrong usage, with why_not.
CLI::App* AddCommandWithoutJson(const CommandSet& set, CLI::App& parent, const std::string& name,
                                const std::string& description, const std::string& why_not,
                                Action action);

// The same for a command that needs no Emulator.ini: its context names the folder (made
// absolute, not checked) and where the file would be, and the library is not told of it.
CLI::App* AddCommandWithoutIni(const CommandSet& set, CLI::App& parent, const std::string& name,
                               const std::string& description, bool json, Action action);

// list, show, new, set, rm.
void AddStoreCommands(const CommandSet& set);
// catalog, arch.
void AddCatalogCommands(const CommandSet& set);
// start, errors, cmdline, check.
void AddLaunchCommands(const CommandSet& set);
void AddCheckCommand(const CommandSet& set);
// console, log, wait.
void AddSerialCommands(const CommandSet& set);
// ps, stop.
void AddProcessCommands(const CommandSet& set);
// adapters, adapter install, adapter rename, ip.
void AddAdapterCommands(const CommandSet& set);
// run (a host program in the running guest).
void AddRunCommand(const CommandSet& set);
// fields, init: what a newcomer starts with.
void AddOnboardingCommands(const CommandSet& set);
// export lava, export labgrid.
void AddExportCommands(const CommandSet& set);

}  // namespace velmor::tool
