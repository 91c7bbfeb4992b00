// commands_process.cpp: ps and stop: the emulators of this working directory that run now.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "launch/command_line.h"
#include "platform/running_emulator.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/emulator_lookup.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"

namespace velmor::tool {
namespace {

// How long an emulator is given to end after the polite request.
constexpr std::chrono::seconds kPoliteWait{5};

std::vector<platform::RunningEmulator> Running(const Context& context,
                                               const EmulatorOptions& record) {
  // The emulator shows the name as it received it after -name (commas doubled).
  platform::EmulatorIdentity identity{
      context.work_dir, EmulatorProgram(context, record),
      launch::EmulatorNameArgument(Text(record.name, sizeof record.name)),
      EmulatorTitle(context, record)};
  return platform::FindRunningEmulators(identity);
}

int Ps(const Context& context) {
  Json document = Json::array();
  for (const std::string& name : ConfigurationNames(nullptr)) {
    for (const platform::RunningEmulator& emulator : Running(context, LoadRecord(name))) {
      if (context.json) {
        document.push_back({{"name", name}, {"pid", emulator.pid}});
      } else {
        PrintLine(name + "\t" + std::to_string(emulator.pid));
      }
    }
  }
  if (context.json) PrintJson(document);
  return kExitDone;
}

int Stop(const Context& context, const std::string& name) {
  EmulatorOptions record = RequireConfiguration(context, name);
  std::vector<platform::RunningEmulator> running = Running(context, record);
  if (running.empty()) throw Failure("no emulator of '" + name + "' runs");
  int code = kExitDone;
  for (const platform::RunningEmulator& emulator : running) {
    std::string pid = std::to_string(emulator.pid);
    switch (platform::StopRunningEmulator(emulator, kPoliteWait)) {
      case platform::StopOutcome::kEnded:
        PrintLine("stopped '" + name + "' (process " + pid + ")");
        break;
      case platform::StopOutcome::kForced:
        PrintLine("stopped '" + name + "' (process " + pid + ") forcibly: it did not end within " +
                  std::to_string(kPoliteWait.count()) + " s");
        break;
      case platform::StopOutcome::kFailed:
        PrintError("could not stop '" + name + "' (process " + pid + ")");
        code = kExitFailed;
        break;
    }
  }
  return code;
}

}  // namespace

void AddProcessCommands(const CommandSet& set) {
  AddCommand(set, set.app, "ps", "the emulators of this working directory that run now", true, Ps);
  auto name = std::make_shared<std::string>();
  CLI::App* stop =
      AddCommand(set, set.app, "stop", "stop a configuration's emulator: politely, then forcibly",
                 false, [name](const Context& c) { return Stop(c, *name); });
  stop->add_option("NAME", *name, "the configuration")->required();
}

}  // namespace velmor::tool
