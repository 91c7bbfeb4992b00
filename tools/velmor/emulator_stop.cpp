// emulator_stop.cpp: stopping through the references the search opened, never by a bare id.
#include "tools/velmor/emulator_stop.h"

#include <chrono>

#include "launch/emulator_identity.h"
#include "tools/velmor/library.h"

namespace velmor::tool {
namespace {

// How long an emulator is given to end after the polite request.
constexpr std::chrono::seconds kPoliteWait{5};

}  // namespace

std::vector<platform::RunningEmulator> RunningEmulators(const Context& context,
                                                        const EmulatorOptions& record) {
  return launch::RunningEmulatorsOf(context.work_dir, context.ini_path, record);
}

std::string AnotherUsersBoard(const std::string& name, std::uint64_t pid) {
  return "a board of another user may be running it (process " + std::to_string(pid) +
         " of another user runs the emulator program as '" + name +
         "', and this user may not see its folder)";
}

void RefuseAnotherUsersBoard(const std::string& name,
                             const std::vector<platform::RunningEmulator>& running,
                             const std::string& not_done, const std::string& advice) {
  const platform::RunningEmulator* unseen = launch::AnotherUsersEmulator(running);
  if (unseen == nullptr) return;
  throw Failure("'" + name + "' " + not_done + ": " + AnotherUsersBoard(name, unseen->pid) + "; " +
                advice);
}

Json StopEmulators(const Context& context, const std::string& name,
                   const std::vector<platform::RunningEmulator>& running, bool* failed) {
  Json stopped = Json::array();
  for (const platform::RunningEmulator& emulator : running) {
    std::string pid = std::to_string(emulator.pid);
    const char* outcome = "failed";
    switch (platform::StopRunningEmulator(emulator, kPoliteWait)) {
      case platform::StopOutcome::kEnded:
        outcome = "ended";
        if (!context.json) PrintLine("stopped '" + name + "' (process " + pid + ")");
        break;
      case platform::StopOutcome::kForced:
        outcome = "forced";
        if (!context.json) {
          PrintLine("stopped '" + name + "' (process " + pid +
                    ") forcibly: it did not end within " + std::to_string(kPoliteWait.count()) +
                    " s");
        }
        break;
      case platform::StopOutcome::kFailed:
        PrintError("could not stop '" + name + "' (process " + pid + ")");
        *failed = true;
        break;
    }
    stopped.push_back({{"pid", emulator.pid}, {"outcome", outcome}});
  }
  return stopped;
}

}  // namespace velmor::tool
