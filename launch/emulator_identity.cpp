// emulator_identity.cpp: the identity from the record, the catalog and the working directory.
#include "launch/emulator_identity.h"

#include "common/bounded_copy.h"
#include "launch/command_line.h"
#include "launch/own_files.h"
#include "launch/program_lookup.h"

namespace velmor::launch {

platform::EmulatorIdentity EmulatorIdentityOf(const std::string& work_dir,
                                              const std::string& ini_path,
                                              const EmulatorOptions& record) {
  const std::string arch = common::FieldText(record.arch, sizeof record.arch);
  const std::string name = common::FieldText(record.name, sizeof record.name);
  return platform::EmulatorIdentity{
      work_dir, GetEmulatorProgramPath(ini_path, arch), EmulatorNameArgument(name),
      GetEmulatorWindowTitle(ini_path, record), OwnFilesOf(work_dir, name).process_note};
}

std::vector<platform::RunningEmulator> RunningEmulatorsOf(const std::string& work_dir,
                                                          const std::string& ini_path,
                                                          const EmulatorOptions& record) {
  return platform::FindRunningEmulators(EmulatorIdentityOf(work_dir, ini_path, record));
}

const platform::RunningEmulator* AnotherUsersEmulator(
    const std::vector<platform::RunningEmulator>& running) {
  for (const platform::RunningEmulator& emulator : running) {
    if (emulator.of_another_user) return &emulator;
  }
  return nullptr;
}

}  // namespace velmor::launch
