// main.cpp: the velmor command-line tool: every power of the library for people and scripts.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tools/velmor/commands.h"
#include "tools/velmor/context.h"
#include "tools/velmor/did_you_mean.h"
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

CLI::App* AddCommandWithoutJson(const CommandSet& set, CLI::App& parent, const std::string& name,
                                const std::string& description, const std::string& why_not,
                                Action action) {
  const std::string refusal = name + " has no JSON form: " + why_not;
  CLI::App* command =
      AddCommand(set, parent, name, description, false, [refusal, action](const Context& context) {
        if (context.json) throw Failure(refusal, kExitUsage);
        return action(context);
      });
  // The flag is taken here too, so that both places of --json meet the same refusal.
  command->add_flag("--json", *set.json, "refused: there is no JSON form");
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

// What the commands of a group are to the person: export's are its engines.
std::string MemberNoun(const CLI::App& group) {
  return group.get_name() == "export" ? "engine" : "command";
}

// What a word names where a command of `parent` is wanted: "command", "export engine", ...
std::string CommandWord(const CLI::App& parent) {
  return parent.get_parent() == nullptr ? "command" : parent.get_name() + " " + MemberNoun(parent);
}

// "the export engines are lava and labgrid", "the adapter commands are install and rename".
std::string MembersOf(CLI::App& group) {
  std::vector<CLI::App*> engines = group.get_subcommands([](CLI::App*) { return true; });
  std::string text = "the " + group.get_name() + " " + MemberNoun(group) + "s are ";
  for (std::size_t n = 0; n < engines.size(); ++n) {
    if (n > 0) text += n + 1 == engines.size() ? " and " : ", ";
    text += engines[n]->get_name();
  }
  return text;
}

// The refusal of a command line whose first word in a command's place names no command: the
// nearest command, and the commands there are where there are few. "" when the words that name
// commands are all known (the parser's own message then says what is wrong).
std::string UnknownCommandAdvice(CLI::App& app, int argc, char** argv) {
  CLI::App* at = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "-C" || word == "--dir") {
      ++i;
      continue;
    }
    if (!word.empty() && word[0] == '-') continue;
    std::vector<CLI::App*> commands = at->get_subcommands([](CLI::App*) { return true; });
    if (commands.empty()) return std::string();
    std::vector<std::string> names;
    CLI::App* named = nullptr;
    for (CLI::App* command : commands) {
      names.push_back(command->get_name());
      if (command->get_name() == word) named = command;
    }
    if (named == nullptr) {
      const std::string advice =
          "no " + CommandWord(*at) + " '" + word + "'" + DidYouMean(word, names);
      return at == &app ? advice + " (velmor --help lists the commands)"
                        : advice + ": " + MembersOf(*at);
    }
    at = named;
  }
  // A group named without one of its commands.
  if (at != &app && !at->get_subcommands([](CLI::App*) { return true; }).empty()) {
    return at->get_name() + " wants one of its " + MemberNoun(*at) + "s: " + MembersOf(*at);
  }
  return std::string();
}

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
    const std::string advice = UnknownCommandAdvice(app, argc, argv);
    if (!advice.empty()) {
      PrintError(advice);
      return kExitUsage;
    }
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
