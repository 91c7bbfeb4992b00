// quick_boot_start.cpp: restore, prove alive, or boot; the saved state never outlives a boot.
#include "launch/quick_boot_start.h"

#include <memory>
#include <optional>

#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/work_path.h"
#include "launch/command_line.h"
#include "launch/disk_image.h"
#include "launch/launch_layout.h"
#include "launch/monitor_client.h"
#include "launch/output_files.h"
#include "launch/quick_boot.h"
#include "launch/serial_line.h"
#include "platform/file_access.h"
#include "platform/serial_console.h"
#include "process/command_line.h"

namespace velmor::launch {
namespace {

// The steps of the proof: each asks the monitor or the console briefly.
constexpr std::chrono::milliseconds kMonitorStep{100};
constexpr std::chrono::milliseconds kConsoleStep{20};
// A line end typed again this often until the console answers: the first may reach a guest
// that is not yet reading.
constexpr std::chrono::milliseconds kRetype{250};
// How long an unproved board is given to end when asked.
constexpr std::chrono::milliseconds kUnprovedEnd{1000};

bool IsAbsolute(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && path[1] == ':';
}

// Resumes the restored board through its monitor, then types a line end into its console until
// the console answers.
class RestoreProof {
 public:
  RestoreProof(std::string work_dir, SerialSocket monitor, SerialSocket console)
      : work_dir_(std::move(work_dir)),
        monitor_socket_(std::move(monitor)),
        console_socket_(std::move(console)) {}

  bool Step() {
    if (!monitor_) {
      auto monitor = std::make_unique<MonitorClient>();
      if (!monitor->Connect(work_dir_, monitor_socket_, kMonitorStep).empty()) return false;
      monitor_ = std::move(monitor);
    }
    std::string why;
    if (!running_) {
      const std::optional<std::string> status =
          monitor_->Execute(R"({"execute": "query-status"})", kMonitorStep, &why);
      if (!status) return false;
      const std::string state = ReplyMember(*status, "status");
      // A state saved from a stopped board comes back stopped; characters typed before the
      // board runs are lost.
      if (state == "paused") {
        monitor_->Execute(R"({"execute": "cont"})", kMonitorStep, &why);
        return false;
      }
      if (state != "running") return false;
      running_ = true;
    }
    if (!console_) {
      auto console = std::make_unique<platform::ClientSocket>();
      if (!console
               ->Connect(work_dir_, console_socket_.path, console_socket_.host,
                         console_socket_.port)
               .empty()) {
        return false;
      }
      console_ = std::move(console);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - typed_ >= kRetype) {
      if (!console_->Send("\r")) return false;
      typed_ = now;
    }
    std::string answer;
    return console_->Receive(&answer, kConsoleStep) == platform::Transfer::kData;
  }

 private:
  std::string work_dir_;
  SerialSocket monitor_socket_;
  SerialSocket console_socket_;
  std::unique_ptr<MonitorClient> monitor_;
  bool running_ = false;
  std::unique_ptr<platform::ClientSocket> console_;
  std::chrono::steady_clock::time_point typed_{};
};

// Windows: the qcow2 image the emulator keeps the board's state in must be there before it
// starts (the image tool makes it, small: the snapshot grows it).
void PrepareStateImage(const config::CIni& ini, const std::string& work_dir,
                       const QuickBootFiles& files) {
  if (platform::EmulatorStateSaving() != platform::StateSaving::kSnapshotInImages ||
      platform::ExistsFrom(work_dir, files.state)) {
    return;
  }
  process::ShellOpenWaited(ImageToolPath(ini, work_dir),
                           "create -f qcow2 " + process::QuoteArgument(files.state) + " 1M",
                           work_dir, kImageToolWaitMilliseconds);
}

void EndUnproved(const platform::EmulatorIdentity& identity) {
  for (const platform::RunningEmulator& emulator : platform::FindRunningEmulators(identity)) {
    platform::StopRunningEmulator(emulator, kUnprovedEnd);
  }
}

// Why the state cannot be restored before anything is tried; "" when it may be.
std::string WhyNotRestored(const QuickBootStart& start, const QuickBootFiles& files, bool on,
                           const SerialLine& line, const Fingerprint& now) {
  if (start.cold) return "the start was asked to boot cold";
  if (!on) return "quick_boot is no longer 1";
  const std::string no_proof = WhyNoProofOn(line);
  if (!no_proof.empty()) return no_proof + ", where a restored board would prove itself alive";
  const std::optional<std::string> saved = platform::ReadSharedFile(files.match);
  return MismatchReason(saved ? ParseFingerprint(*saved) : Fingerprint(), now);
}

}  // namespace

void RefreshStartedFields(const std::string& work_dir, const config::CIni& ini,
                          const std::string& name) {
  const QuickBootFiles files = QuickBootFilesOf(work_dir, name);
  const std::optional<std::string> text = platform::ReadSharedFile(files.started);
  if (!text) return;
  Fingerprint fingerprint = ParseFingerprint(*text);
  RefreshFields(ini, name, fingerprint);
  platform::WriteNewFile(files.started, FingerprintText(fingerprint));
}

bool DropSavedState(const std::string& work_dir, const std::string& name) {
  const QuickBootFiles files = QuickBootFilesOf(work_dir, name);
  const bool had = HasSavedState(files);
  for (const std::string& file : {files.state, files.partial, files.match, files.log}) {
    platform::RemoveFileIfPresent(file);
  }
  return had;
}

StartReport StartWithQuickBoot(const QuickBootStart& start) {
  const config::CIni ini(start.ini_path);
  const QuickBootFiles files = QuickBootFilesOf(start.work_dir, start.name);
  EmulatorCommandLine cold = start.line;
  AddQuickBootPiece(cold, ini, start.work_dir, start.name);
  const bool on = cold.pieces.size() != start.line.pieces.size();
  const bool saved = HasSavedState(files);
  StartReport report;
  if (!on && !saved) {
    report.result = StartWithOwnOutput(start.program, ParameterText(cold), start.work_dir,
                                       start.output, start.on_look);
    return report;
  }
  // What the start depends on: its own quick-boot arguments are the same for every start.
  const Fingerprint fingerprint = StartFingerprint(start.work_dir, ini, start.name, start.record,
                                                   start.program, Arguments(start.line));
  const SerialLine line = SerialLineOf(cold);
  const std::string machine =
      MachineName(common::FieldText(start.record.target, sizeof start.record.target));
  std::string why;
  if (saved) {
    why = WhyNotRestored(start, files, on, line, fingerprint);
    if (why.empty()) {
      // The log goes on from the boot the state was saved from.
      if (!line.log_file.empty()) {
        const std::string log = IsAbsolute(line.log_file)
                                    ? line.log_file
                                    : config::JoinPath(start.work_dir, line.log_file);
        platform::WriteNewFile(log, platform::ReadSharedFile(files.log).value_or(""));
      }
      EmulatorCommandLine restore = cold;
      MakeRestoreLine(restore, files);
      RestoreProof proof(start.work_dir, files.monitor_socket, line.socket);
      const process::ProvedStart outcome = StartProvedWithOwnOutput(
          start.program, ParameterText(restore), start.work_dir, start.output,
          [&proof, &start] {
            if (start.on_look) start.on_look();
            return proof.Step();
          },
          static_cast<unsigned>(kRestoreProofLimit.count()));
      if (outcome == process::ProvedStart::kProved) {
        platform::WriteNewFile(files.started, FingerprintText(fingerprint));
        ClearRestoreFailure(start.work_dir, machine);
        report.result = 1;
        report.restored = true;
        return report;
      }
      if (outcome == process::ProvedStart::kUnproved) {
        EndUnproved(start.identity);
        RecordRestoreFailure(start.work_dir, machine);
        why = "the restored board did not answer on its console within " +
              std::to_string(kRestoreProofLimit.count() / 1000) + " s; the machine " + machine +
              " is noted as one whose restores fail";
      } else if (outcome == process::ProvedStart::kEnded) {
        why = "the emulator ended while it restored the state";
      } else {
        why = "the emulator did not start for the restore";
      }
    }
    report.cold_reason = "its saved state was not used: " + why + "; it boots from scratch";
    DropSavedState(start.work_dir, start.name);
  }
  if (on) {
    platform::WriteNewFile(files.started, FingerprintText(fingerprint));
    PrepareStateImage(ini, start.work_dir, files);
  }
  report.result = StartWithOwnOutput(start.program, ParameterText(cold), start.work_dir,
                                     start.output, start.on_look);
  return report;
}

}  // namespace velmor::launch
