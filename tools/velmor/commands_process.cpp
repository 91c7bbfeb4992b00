// commands_process.cpp: ps and stop: the emulators of this working directory that run now.
#include <memory>
#include <string>
#include <vector>

#include "tools/velmor/commands.h"
#include "tools/velmor/emulator_stop.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"

namespace velmor::tool {
namespace {

// Lists and stops the emulators that belong to the configurations. Both commands ask
// RunningEmulators about a loaded record: Ps for each configuration name, Stop for the one it was
// given. Stop hands what it found to StopEmulators, whose failure flag decides the exit code.
int Ps(const Context& context) {
  // With no emulator running this prints as an empty array, and the command still succeeds.
  Json document = Json::array();
  for (const std::string& name : ConfigurationNames(nullptr)) {
    // A configuration with two emulators gives two rows of the same name.
    for (const platform::RunningEmulator& emulator : RunningEmulators(context, LoadRecord(name))) {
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
  std::vector<platform::RunningEmulator> running = RunningEmulators(context, record);
  // Nothing to stop is what was asked for: a script may stop a board twice.
  if (running.empty() && !context.json) PrintLine("'" + name + "' is not running");
  // Starts false, so the command succeeds unless StopEmulators reports a failure through the
  // pointer.
  bool failed = false;
  Json stopped = StopEmulators(context, name, running, &failed);
  // Printed whether or not a stop failed; a script has to look at the exit code too.
  if (context.json) PrintJson({{"name", name}, {"stopped", stopped}});
  return failed ? kExitFailed : kExitDone;
}

}  // namespace

void AddProcessCommands(const CommandSet& set) {
  AddCommand(set, set.app, "ps", "the emulators of this working directory that run now", true, Ps);
  auto name = std::make_shared<std::string>();
  CLI::App* stop =
      AddCommand(set, set.app, "stop", "stop a configuration's emulator: politely, then forcibly",
                 true, [name](const Context& c) { return Stop(c, RegisteredName(c, *name)); });
  stop->add_option("NAME", *name, "the configuration")->required();
}

}  // namespace velmor::tool
