// start_sequence.cpp: load, look up, prepare and build, then reuse a window or start.
#include "launch/start_sequence.h"

#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/options.h"
#include "config/work_path.h"
#include "guest/board_key.h"
#include "launch/command_line.h"
#include "launch/output_files.h"
#include "launch/program_lookup.h"
#include "launch/quick_boot_start.h"
#include "platform/running_emulator.h"
#include "platform/window.h"

namespace velmor::launch {

int StartConfiguredEmulator(const char* name) {
  return StartConfiguredEmulator(name, StartRequest()).result;
}

StartReport StartConfiguredEmulator(const char* name, const StartRequest& request) {
  StartReport report;
  if (name == nullptr) return report;
  EmulatorOptions record{};
  if (config::LoadEmulatorOptions(&record, name) == 0) return report;
  const std::string ini_path = config::GetIniFilePath();
  const std::string arch = common::FieldText(record.arch, sizeof record.arch);
  // A name the file holds no configuration for starts nothing: the preparations would write
  // its section, rename and install adapters for it.
  if (!config::HasConfigurationSection(name, config::CIni(ini_path), arch)) return report;
  const std::string program = GetEmulatorProgramPath(ini_path, arch);
  // The preparations run in full whatever the checks below decide.
  std::string adapter_problem;
  const EmulatorCommandLine line =
      PrepareEmulatorCommandLine(config::GetWorkDirectory(), ini_path, record, &adapter_problem);
  if (program.empty()) return report;
  const std::string work_dir = config::GetWorkDirectory();
  // A board whose adapter lacks its network, or would put it over the host's own, would run
  // cut off from the host, or take the host's traffic: it is not started, and the start-error
  // report says why.
  if (!adapter_problem.empty()) {
    RecordRefusedStart(EmulatorOutputFiles(work_dir, program, name), adapter_problem);
    return report;
  }
  report.result = 1;

  const std::string title = GetEmulatorWindowTitle(ini_path, record);
  if (!title.empty() && platform::BringWindowToFront(title)) return report;

  // The configuration's emulator runs already (found by its folder, program and name where no
  // window shows it): a second one would fail on its adapter and images, and its start would
  // take the running one's output files.
  const platform::EmulatorIdentity identity{work_dir, program, EmulatorNameArgument(name), title};
  if (!platform::FindRunningEmulators(identity).empty()) return report;
  // The key that `velmor run` proves to the board's guest, made before the emulator opens it
  // (the catalog hands it over).
  if (!guest::PrepareBoardKey(work_dir, name,
                              common::FieldText(record.knlcmd, sizeof record.knlcmd))
           .empty()) {
    return StartReport();
  }
  return StartWithQuickBoot(QuickBootStart{work_dir, ini_path, name, record, program, line,
                                           EmulatorOutputFiles(work_dir, program, name), identity,
                                           request.cold});
}

}  // namespace velmor::launch
