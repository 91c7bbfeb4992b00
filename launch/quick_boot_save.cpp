// quick_boot_save.cpp: pause, migrate into the state file, quit, then the fingerprint and log.
#include "launch/quick_boot_save.h"

#include <limits>
#include <optional>
#include <thread>

#include "launch/monitor_client.h"
#include "launch/quick_boot.h"
#include "launch/quick_boot_start.h"
#include "launch/start_locks.h"
#include "platform/file_access.h"
#include "platform/running_emulator.h"

namespace velmor::launch {
namespace {

constexpr std::chrono::milliseconds kMonitorWait{2000};
// A save of the largest guests this is meant for takes seconds, not minutes.
constexpr std::chrono::seconds kSaveLimit{120};
constexpr std::chrono::seconds kEndLimit{10};
constexpr std::chrono::seconds kSaveWait{120};
constexpr std::chrono::milliseconds kPoll{5};
// The emulator's default limit on a migration's rate (128 MB/s) would make a save of 256 MB of
// RAM take about half a second longer than the disk needs.
constexpr char kUnlimitedRate[] =
    R"({"execute": "migrate-set-parameters", "arguments": {"max-bandwidth": 107374182400}})";

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

template <typename Done>
bool WaitUntil(std::chrono::steady_clock::duration limit, Done done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

SaveReport NotSaved(std::string why) {
  SaveReport report;
  report.why_not = std::move(why);
  return report;
}

// Linux: the board's state migrated into the state file; "" when it is there whole.
std::string SaveByMigration(MonitorClient& monitor, const std::string& work_dir,
                            const QuickBootFiles& files, const std::function<bool()>& ended) {
  std::string why;
  monitor.Execute(kUnlimitedRate, kMonitorWait, &why);
  const std::string migrate =
      R"({"execute": "migrate", "arguments": {"uri": )" + JsonString(SaveTarget(files)) + "}}";
  if (!monitor.Execute(migrate, kMonitorWait, &why)) {
    return "the emulator refused to save the board: " + why;
  }
  std::string status;
  WaitUntil(kSaveLimit, [&] {
    const std::optional<std::string> reply =
        monitor.Execute(R"({"execute": "query-migrate"})", kMonitorWait, &why);
    status = reply ? ReplyMember(*reply, "status") : std::string("unanswered");
    return status != "setup" && status != "active" && status != "device" &&
           status != "pre-switchover";
  });
  if (status != "completed") {
    platform::RemoveFileIfPresent(files.partial);
    return "the emulator's save ended as " + status;
  }
  monitor.Execute(R"({"execute": "quit"})", kMonitorWait, &why);
  WaitUntil(kEndLimit, ended);
  // The state's name appears once the program that wrote it has written all of it.
  if (!WaitUntil(kEndLimit, [&] { return platform::ExistsFrom(work_dir, files.state); })) {
    platform::RemoveFileIfPresent(files.partial);
    return "the state file was not written whole";
  }
  return std::string();
}

// Windows: the board's state kept as a snapshot in its qcow2 images (the state drive's among
// them); "" when the emulator took it.
std::string SaveAsSnapshot(MonitorClient& monitor, const std::function<bool()>& ended) {
  std::string why;
  const std::string savevm = R"({"execute": "human-monitor-command", "arguments": )"
                             R"({"command-line": "savevm )" +
                             std::string(kSnapshotTag) + R"("}})";
  // The human monitor's answer is its own text: nothing when the snapshot was taken.
  const std::optional<std::string> reply = monitor.Execute(savevm, kSaveWait, &why);
  if (!reply) return "the emulator did not take the snapshot: " + why;
  const std::string said = ReplyMember(*reply, "return");
  if (!said.empty()) return "the emulator did not take the snapshot: " + said;
  monitor.Execute(R"({"execute": "quit"})", kMonitorWait, &why);
  WaitUntil(kEndLimit, ended);
  return std::string();
}

}  // namespace

SaveReport SaveRunningBoard(const std::string& work_dir, const std::string& name,
                            const std::string& log_path, const std::function<bool()>& ended) {
  // The start's lock of the configuration: a start meanwhile finds the board running until its
  // state is written whole, and then the state.
  std::string why;
  const StartLock lock = HoldConfigurationLock(work_dir, name, &why);
  if (!lock) return NotSaved("cannot take the configuration's lock: " + why);
  const QuickBootFiles files = QuickBootFilesOf(work_dir, name);
  const bool in_images =
      platform::EmulatorStateSaving() == platform::StateSaving::kSnapshotInImages;
  // An earlier state is gone from here on; the state image the running emulator holds (Windows)
  // takes the new snapshot.
  for (const std::string& file : {files.match, files.log, files.partial}) {
    platform::RemoveFileIfPresent(file);
  }
  if (!in_images) platform::RemoveFileIfPresent(files.state);
  const std::optional<std::string> started = platform::ReadSharedFile(files.started);
  if (!started) {
    return NotSaved("the running board's start left no record of what it was started from");
  }
  Fingerprint fingerprint = ParseFingerprint(*started);
  if (in_images) {
    const std::string images = ImagesWithoutSnapshots(work_dir, ImageFilesOf(fingerprint));
    if (!images.empty()) {
      return NotSaved(
          "QEMU for Windows keeps a board's state only as a snapshot in qcow2 "
          "images, and the image " +
          images + " the board writes is none");
    }
  }
  MonitorClient monitor;
  why = monitor.Connect(work_dir, files.monitor_socket, kMonitorWait);
  if (!why.empty()) {
    return NotSaved("its emulator's monitor does not answer (" + why +
                    "); it was started without quick_boot=1");
  }
  const auto began = std::chrono::steady_clock::now();
  if (!monitor.Execute(R"({"execute": "stop"})", kMonitorWait, &why)) {
    return NotSaved("the emulator did not pause the board: " + why);
  }
  why =
      in_images ? SaveAsSnapshot(monitor, ended) : SaveByMigration(monitor, work_dir, files, ended);
  if (!why.empty()) return NotSaved(why);
  SaveReport report;
  report.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  RestampImages(work_dir, fingerprint);
  if (!log_path.empty()) {
    platform::WriteNewFile(files.log, platform::ReadSharedFile(log_path).value_or(""));
  }
  // Written last: a state without it is never restored.
  if (!platform::WriteNewFile(files.match, FingerprintText(fingerprint))) {
    DropSavedState(work_dir, name);
    return NotSaved("the record of what the state was saved from could not be written");
  }
  const std::optional<platform::FileTail> size =
      platform::ReadSharedFileFrom(files.state, std::numeric_limits<std::uint64_t>::max());
  report.bytes = size ? size->size : 0;
  report.saved = true;
  return report;
}

}  // namespace velmor::launch
