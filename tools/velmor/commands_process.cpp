// commands_process.cpp: ps and stop: the emulators of this working directory that run now.
#include <memory>
#include <string>
#include <vector>

#include "config/ini.h"
#include "launch/quick_boot.h"
#include "launch/quick_boot_save.h"
#include "launch/quick_boot_start.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/emulator_stop.h"
#include "tools/velmor/library.h"
#include "tools/velmor/line_report.h"
#include "tools/velmor/output.h"

namespace velmor::tool {
namespace {

int Ps(const Context& context) {
  Json document = Json::array();
  for (const std::string& name : ConfigurationNames(nullptr)) {
    for (const platform::RunningEmulator& emulator : RunningEmulators(context, LoadRecord(name))) {
      // Another user's process that may be the board's is shown as such, never left out: the
      // board may well run, though not for this user to reach.
      if (context.json) {
        document.push_back(
            {{"name", name}, {"pid", emulator.pid}, {"another_user", emulator.of_another_user}});
      } else {
        PrintLine(name + "\t" + std::to_string(emulator.pid) +
                  (emulator.of_another_user ? "\tanother user's (may be this board)" : ""));
      }
    }
  }
  if (context.json) PrintJson(document);
  return kExitDone;
}

struct StopArguments {
  std::string name;
  bool discard = false;
};

// A board of a configuration with quick_boot=1 is saved, then ends by itself.
Json SaveBoard(const Context& context, const std::string& name, const EmulatorOptions& record,
               const platform::RunningEmulator& emulator) {
  const board::BoardSerial serial = FindBoardSerial(context, name, record);
  const launch::SaveReport save = launch::SaveRunningBoard(
      context.work_dir, name, serial.log_path,
      [&] { return platform::FindRunningEmulators(serial.identity).empty(); });
  if (!save.saved) {
    PrintError("'" + name + "': its state was not saved: " + save.why_not);
    return {{"saved", false}, {"reason", save.why_not}};
  }
  if (!context.json) {
    PrintLine("saved '" + name + "' (process " + std::to_string(emulator.pid) +
              "): " + std::to_string((save.bytes + 512 * 1024) / (1024 * 1024)) + " MB in " +
              std::to_string(save.took.count()) + " ms; the next start restores it");
  }
  return {{"saved", true}, {"bytes", save.bytes}, {"save_ms", save.took.count()}};
}

int Stop(const Context& context, const StopArguments& arguments) {
  const std::string& name = arguments.name;
  EmulatorOptions record = RequireConfiguration(context, name);
  std::vector<platform::RunningEmulator> running = RunningEmulators(context, record);
  RefuseAnotherUsersBoard(name, running, "was not stopped",
                          "stop it as that user; nothing was changed");
  Json document{{"name", name}};
  if (arguments.discard) {
    const bool dropped = launch::DropSavedState(context.work_dir, name);
    document["dropped"] = dropped;
    if (dropped && !context.json) PrintLine("dropped the saved state of '" + name + "'");
  } else if (running.size() == 1 && launch::QuickBootOn(config::CIni(context.ini_path), name)) {
    document["save"] = SaveBoard(context, name, record, running.front());
    if (document["save"]["saved"] == true) running = RunningEmulators(context, record);
  } else if (running.empty() && !context.json) {
    // Nothing to stop is what was asked for: a script may stop a board twice.
    PrintLine("'" + name + "' is not running");
  }
  bool failed = false;
  document["stopped"] = StopEmulators(context, name, running, &failed);
  if (context.json) PrintJson(document);
  return failed ? kExitFailed : kExitDone;
}

}  // namespace

void AddProcessCommands(const CommandSet& set) {
  AddCommand(set, set.app, "ps", "the emulators of this working directory that run now", true, Ps);
  auto stop_arguments = std::make_shared<StopArguments>();
  CLI::App* stop = AddCommand(
      set, set.app, "stop",
      "stop a configuration's emulator: politely, then forcibly; with quick_boot=1 its state is "
      "saved first, for the next start to restore",
      true, [stop_arguments](const Context& c) {
        return Stop(c, WithRegisteredName(c, *stop_arguments));
      });
  stop->add_option("NAME", stop_arguments->name, "the configuration")->required();
  stop->add_flag("--discard", stop_arguments->discard,
                 "end the board without saving its state, and drop any state saved before");
}

}  // namespace velmor::tool
