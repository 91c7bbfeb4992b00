// commands_export.cpp: export lava, export labgrid: a configuration as a test farm's engine
// takes it, written from the record and catalog the start uses.
#include <fstream>
#include <memory>
#include <string>

#include "config/ini.h"
#include "config/ini_layout.h"
#include "farm/farm_export.h"
#include "launch/command_line.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/emulator_lookup.h"
#include "tools/velmor/library.h"
#include "tools/velmor/machine_facts.h"
#include "tools/velmor/output.h"
#include "tools/velmor/start_plan.h"

namespace velmor::tool {
namespace {

using farm::FarmFile;
using farm::FarmRun;

// What the start would run for the configuration, with the adapter it would be given; the
// images the start would make are made (the engine cannot run the job without them).
FarmRun ReadFarmRun(const Context& context, const std::string& name) {
  // The record is a local copy; the adapter given next goes into it, and the command line and
  // images are then made from it.
  EmulatorOptions record = RequireConfiguration(context, name);
  // Must come before the command line is built, or the exported arguments would lack the adapter
  // that a start would use.
  GiveWantedAdapter(context, record);
  const config::CIni ini(context.ini_path);
  FarmRun run;
  run.name = Text(record.name, sizeof record.name);
  run.work_dir = context.work_dir;
  run.arch = Text(record.arch, sizeof record.arch);
  run.program = EmulatorProgram(context, record);
  run.command_line = launch::EmulatorCommandLineOf(ini, record);
  run.display = record.display != 0;
  // The configuration's name is also its section in the ini file; a key that is not there gives an
  // empty text.
  run.shell_prompt = ini.GetString(run.name.c_str(), config::kShellPromptKey, "");
  run.ready_text = ini.GetString(run.name.c_str(), config::kReadyTextKey, "");
  const std::string machine = launch::MachineName(Text(record.target, sizeof record.target));
  // May be null for a machine without known facts, so each use below tests it.
  const MachineFacts* facts = FindMachineFacts(machine);
  // The catalog's network model wins; the built-in one only fills in when the catalog names none.
  run.nic_model = ini.GetString(config::kNicModelSection, machine.c_str(), "");
  if (run.nic_model.empty() && facts != nullptr) run.nic_model = facts->nic_model;
  if (facts != nullptr) run.default_cpu = facts->default_cpu;
  farm::MakeStartImages(run, ini, record);
  return run;
}

// One request type serves both engines. The engine is fixed when the command is registered, the
// rest comes from the parser, and url_base is used for LAVA alone.
struct ExportRequest {
  std::string engine;
  std::string name;
  std::string output;
  std::string url_base;
};

int Export(const Context& context, const ExportRequest& request) {
  FarmRun run = ReadFarmRun(context, request.name);
  FarmFile file;
  try {
    // Any engine other than "lava" is treated as labgrid; the two registrations below set no third
    // value.
    file = request.engine == "lava" ? farm::LavaJob(run, request.url_base)
                                    : farm::LabgridEnvironment(run);
  } catch (const farm::ExportRefused& refused) {
    // Turned into the tool's own Failure, so that a refused export ends like other errors, before
    // any output file is opened.
    throw Failure(refused.what());
  }
  if (!request.output.empty()) {
    // Binary mode keeps the line ends of the text as they are on each platform.
    std::ofstream out(request.output, std::ios::binary | std::ios::trunc);
    out << file.text;
    // Closing flushes the buffer, so the test that follows also catches a write that fails only at
    // the end, as on a full disk.
    out.close();
    if (!out) throw Failure("cannot write '" + request.output + "'");
  }
  for (const std::string& warning : file.warnings) PrintError("warning: " + warning);
  if (context.json) {
    Json document = {{"engine", request.engine}, {"name", run.name}};
    if (!request.output.empty()) document["output"] = request.output;
    document["text"] = file.text;
    document["warnings"] = file.warnings;
    PrintJson(document);
  } else if (request.output.empty()) {
    // The text's last character, its final line feed, is cut off because PrintLine ends the line
    // itself.
    PrintLine(file.text.substr(0, file.text.size() - 1));
  }
  return kExitDone;
}

}  // namespace

void AddExportCommands(const CommandSet& set) {
  CLI::App* group = set.app.add_subcommand(
      "export",
      "a configuration as a test farm's engine runs it: a LAVA job or a labgrid "
      "environment");
  group->require_subcommand(1);

  // Shared with the action, which runs after this function has returned and reads what the parser
  // stored here.
  auto lava = std::make_shared<ExportRequest>();
  lava->engine = "lava";
  CLI::App* lava_command =
      AddCommand(set, *group, "lava", "a LAVA job for the qemu device type", true,
                 [lava](const Context& c) { return Export(c, WithRegisteredName(c, *lava)); });
  lava_command->add_option("NAME", lava->name, "the configuration")->required();
  lava_command->add_option("--output", lava->output, "write the job to this file");
  lava_command->add_option("--url-base", lava->url_base,
                           "fetch the images from this file server, not from file URLs");

  auto labgrid = std::make_shared<ExportRequest>();
  labgrid->engine = "labgrid";
  CLI::App* labgrid_command = AddCommand(
      set, *group, "labgrid", "a labgrid environment with QEMUDriver and ShellDriver", true,
      [labgrid](const Context& c) { return Export(c, WithRegisteredName(c, *labgrid)); });
  labgrid_command->add_option("NAME", labgrid->name, "the configuration")->required();
  labgrid_command->add_option("--output", labgrid->output, "write the environment to this file");
}

}  // namespace velmor::tool
