// start_sequence.cpp: under the configuration's lock, look for its emulator, check, prepare and
// start; watch outside the lock; store the adapter name of an emulator that runs.
#include "launch/start_sequence.h"

#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/options.h"
#include "config/work_path.h"
#include "guest/board_key.h"
#include "launch/adapter_assignment.h"
#include "launch/command_line.h"
#include "launch/disk_image.h"
#include "launch/emulator_identity.h"
#include "launch/output_files.h"
#include "launch/program_lookup.h"
#include "launch/quick_boot_start.h"
#include "launch/start_locks.h"
#include "launch/start_preparations.h"
#include "platform/running_emulator.h"
#include "platform/window.h"

namespace velmor::launch {

namespace {

// Stores the assigned adapter name of a configuration whose emulator runs, unless the
// configuration was removed meanwhile (the write would bring back a section of one key).
void StoreStartedAdapter(const std::string& work_dir, const config::CIni& ini,
                         const std::string& name, const std::string& arch, const std::string& tap) {
  std::string why;
  StartLock lock = HoldConfigurationLock(work_dir, name, &why);
  if (!config::HasConfigurationSection(name, ini, arch)) return;
  StoreAdapterName(ini, name, tap);
  RefreshStartedFields(work_dir, ini, name);
}

// Notes the configuration's emulator that runs now in its folder (platform::NoteRunningEmulator);
// false when none runs.
bool NoteStartedEmulator(const platform::EmulatorIdentity& identity) {
  const std::vector<platform::RunningEmulator> running = platform::FindRunningEmulators(identity);
  if (running.empty()) return false;
  platform::NoteRunningEmulator(identity, running.front());
  return true;
}

}  // namespace

StartOutcome StartConfiguration(const std::string& name, const StartOptions& options) {
  StartOutcome outcome;
  if (name.empty()) return outcome;
  EmulatorOptions record{};
  if (config::LoadEmulatorOptions(&record, name.c_str()) == 0) return outcome;
  const std::string ini_path = config::GetIniFilePath();
  const config::CIni ini(ini_path);
  const std::string arch = common::FieldText(record.arch, sizeof record.arch);
  // A name the file holds no configuration for starts nothing: the preparations would write
  // its section, rename and install adapters for it.
  if (!config::HasConfigurationSection(name, ini, arch)) return outcome;
  const std::string work_dir = config::GetWorkDirectory();
  const platform::EmulatorIdentity identity = EmulatorIdentityOf(work_dir, ini_path, record);
  // A start that the pre-flight refuses leaves the folder as it was, its lock file too: it is
  // asked once before the lock, and again under it, where the answer holds for the start. A
  // board that runs already is found so under the lock, whatever the pre-flight says.
  if (options.preflight && platform::FindRunningEmulators(identity).empty()) {
    outcome.findings = options.preflight(record);
    if (HasErrors(outcome.findings)) {
      outcome.result = StartResult::kRefused;
      return outcome;
    }
  }

  StartLock configuration_lock = HoldConfigurationLock(work_dir, name, &outcome.why);
  if (!configuration_lock) {
    outcome.result = StartResult::kNotLocked;
    return outcome;
  }
  // The configuration's emulator runs already (found by its folder, program and name, or its
  // window): a second one would fail on its adapter and images, and its start would take the
  // running one's output files.
  const std::vector<platform::RunningEmulator> running = platform::FindRunningEmulators(identity);
  if (!running.empty()) {
    // One this user cannot see into is not taken for the board's running emulator: the host
    // can neither reach nor stop it. Nor is a second one started on the files it may use.
    if (const platform::RunningEmulator* unseen = AnotherUsersEmulator(running)) {
      outcome.result = StartResult::kAnotherUsers;
      outcome.pid = unseen->pid;
      return outcome;
    }
    if (!identity.title.empty()) platform::BringWindowToFront(identity.title);
    outcome.result = StartResult::kRunsAlready;
    outcome.pid = running.front().pid;
    return outcome;
  }
  if (options.preflight) {
    outcome.findings = options.preflight(record);
    if (HasErrors(outcome.findings)) {
      outcome.result = StartResult::kRefused;
      return outcome;
    }
  }
  if (options.before_preparations) options.before_preparations(record, outcome.findings);

  // The preparations run in full whatever the checks below decide.
  AdapterPreparation adapter = PrepareAdapter(ini, record);
  if (!adapter.locked) {
    outcome.result = StartResult::kNotLocked;
    outcome.why = adapter.why;
    return outcome;
  }
  MakeMissingImages(ini, work_dir, record);
  const std::string program = identity.program;
  if (program.empty()) {
    outcome.result = StartResult::kNoProgram;
    return outcome;
  }
  // A board whose adapter lacks its network, or would put it over the host's own, would run
  // cut off from the host, or take the host's traffic: it is not started, and the start-error
  // report says why.
  if (!adapter.problem.empty()) {
    RecordRefusedStart(EmulatorOutputFiles(work_dir, program, name), adapter.problem);
    outcome.result = StartResult::kAdapterNotSetUp;
    outcome.why = adapter.problem;
    return outcome;
  }
  if (!identity.title.empty() && platform::BringWindowToFront(identity.title)) {
    outcome.result = StartResult::kWindowToFront;
    return outcome;
  }
  // The key that `velmor run` proves to the board's guest, made before the emulator opens it
  // (the catalog hands it over).
  outcome.why = guest::PrepareBoardKey(work_dir, name,
                                       common::FieldText(record.knlcmd, sizeof record.knlcmd));
  if (!outcome.why.empty()) {
    outcome.result = StartResult::kNoBoardKey;
    return outcome;
  }
  // The lock is given back once the emulator shows what identifies it: a start of the same
  // configuration then finds it running. The rest of the watch holds no lock.
  // The emulator is noted in the folder before the lock goes, so that a start of a user who
  // may not inspect it finds it running as well.
  auto on_look = [&] {
    if (configuration_lock && NoteStartedEmulator(identity)) configuration_lock.reset();
  };
  const StartReport report = StartWithQuickBoot(QuickBootStart{
      work_dir, ini_path, name, record, program, EmulatorCommandLineOf(ini, record),
      EmulatorOutputFiles(work_dir, program, name), identity, options.cold, on_look});
  // A quick boot that fell back to a cold boot runs another emulator than the one noted first.
  if (report.result != 0) NoteStartedEmulator(identity);
  configuration_lock.reset();
  outcome.restored = report.restored;
  outcome.cold_reason = report.cold_reason;
  if (report.result == 0) {
    outcome.result = StartResult::kNotStarted;
    return outcome;
  }
  if (adapter.store) {
    StoreStartedAdapter(work_dir, ini, name, arch,
                        common::FieldText(record.tap, sizeof record.tap));
  }
  outcome.result = StartResult::kStarted;
  return outcome;
}

int StartConfiguredEmulator(const char* name) {
  return StartConfiguredEmulator(name, StartRequest()).result;
}

StartReport StartConfiguredEmulator(const char* name, const StartRequest& request) {
  StartReport report;
  if (name == nullptr) return report;
  StartOptions options;
  options.cold = request.cold;
  const StartOutcome outcome = StartConfiguration(name, options);
  report.restored = outcome.restored;
  report.cold_reason = outcome.cold_reason;
  switch (outcome.result) {
    case StartResult::kStarted:
    case StartResult::kRunsAlready:
    case StartResult::kWindowToFront:
      report.result = 1;
      break;
    default:
      report.result = 0;
  }
  return report;
}

}  // namespace velmor::launch
