// commands_launch.cpp: start, errors, cmdline: the emulator of a configuration.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/command_line.h"
#include "platform/program_search.h"
#include "platform/running_emulator.h"
#include "process/command_line.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/emulator_lookup.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"
#include "tools/velmor/start_plan.h"

namespace velmor::tool {
namespace {

std::string ErrorText(const std::string& name) {
  int length = GetStartEmulatorErrInfo(name.c_str(), nullptr, 0);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  int stored = GetStartEmulatorErrInfo(name.c_str(), buffer.data(), static_cast<unsigned>(length));
  std::string text(buffer.data(), static_cast<std::size_t>(stored > 0 ? stored : 0));
  // The report ends each line with CR LF; the terminal wants the platform's own.
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines.push_back(text[i]);
  }
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return lines;
}

int Start(const Context& context, const std::string& name) {
  EmulatorOptions record = RequireConfiguration(context, name);
  if (EmulatorProgram(context, record).empty()) {
    throw Failure("the catalog names no emulator program for the architecture '" +
                  Text(record.arch, sizeof record.arch) + "'" + InIni(context));
  }
  platform::EmulatorIdentity identity{context.work_dir, EmulatorProgram(context, record),
                                      launch::EmulatorNameArgument(name),
                                      EmulatorTitle(context, record)};
  std::vector<platform::RunningEmulator> running = platform::FindRunningEmulators(identity);
  if (!running.empty()) {
    // A second emulator would fight the first for its adapter and images.
    PrintLine("'" + name + "' runs already (process " + std::to_string(running.front().pid) + ")");
    return kExitDone;
  }
  for (const std::string& step : StartSteps(context, record)) PrintProgress(step);
  if (StartEmulator(name.c_str()) == 0) {
    const std::string program = EmulatorProgram(context, record);
    if (!platform::FindProgram(context.work_dir, program)) {
      PrintError("'" + name + "' did not start: the emulator program '" + program + "' " +
                 (platform::ProgramFileExists(context.work_dir, program)
                      ? "is not executable"
                      : "was found neither in the working directory nor on the search path"));
      return kExitFailed;
    }
    std::string text = ErrorText(name);
    PrintError("'" + name + "' did not start" +
               (text.empty() ? std::string(", and the emulator wrote nothing")
                             : std::string("; the emulator wrote:")));
    if (!text.empty()) PrintProgress(text);
    return kExitFailed;
  }
  EmulatorOptions started = LoadRecord(name);
  PrintLine("started '" + name + "' on adapter " + Text(started.tap, sizeof started.tap));
  return kExitDone;
}

int Errors(const Context& context, const std::string& name) {
  RequireConfiguration(context, name);
  std::string text = ErrorText(name);
  if (context.json) {
    PrintJson({{"name", name}, {"text", text}});
  } else if (!text.empty()) {
    PrintLine(text);
  }
  return kExitDone;
}

int CommandLine(const Context& context, const std::string& name) {
  EmulatorOptions record = RequireConfiguration(context, name);
  std::string program = EmulatorProgram(context, record);
  // A configuration without an adapter is given the wanted name at its start, whatever the
  // adapter tools find: that is the name start passes.
  if (Text(record.tap, sizeof record.tap).empty()) {
    std::string wanted = WantedAdapterName(context);
    std::memcpy(record.tap, wanted.c_str(), std::min(wanted.size(), sizeof record.tap - 1));
  }
  std::string parameters =
      launch::FormatEmulatorCommandLine(config::CIni(context.ini_path), record);
  if (context.json) {
    PrintJson({{"program", program},
               {"parameters", parameters},
               {"arguments", process::SplitCommandLine(parameters)}});
  } else {
    PrintLine(program + parameters);
  }
  return kExitDone;
}

}  // namespace

void AddLaunchCommands(const CommandSet& set) {
  auto start_name = std::make_shared<std::string>();
  CLI::App* start = AddCommand(set, set.app, "start", "start a configuration's emulator", false,
                               [start_name](const Context& c) { return Start(c, *start_name); });
  start->add_option("NAME", *start_name, "the configuration")->required();

  auto errors_name = std::make_shared<std::string>();
  CLI::App* errors =
      AddCommand(set, set.app, "errors", "what the emulator wrote at its last start", true,
                 [errors_name](const Context& c) { return Errors(c, *errors_name); });
  errors->add_option("NAME", *errors_name, "the configuration")->required();

  auto cmdline_name = std::make_shared<std::string>();
  CLI::App* cmdline =
      AddCommand(set, set.app, "cmdline",
                 "the program and arguments start would pass, with nothing prepared or touched",
                 true, [cmdline_name](const Context& c) { return CommandLine(c, *cmdline_name); });
  cmdline->add_option("NAME", *cmdline_name, "the configuration")->required();

  AddCheckCommand(set);
}

}  // namespace velmor::tool
