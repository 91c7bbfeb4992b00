// board_serial.cpp: the serial line found in the command line, and the line wait.
#include "board/board_serial.h"

#include <deque>
#include <thread>

#include "board/board_log.h"
#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/work_path.h"
#include "launch/command_line.h"
#include "launch/emulator_identity.h"
#include "launch/output_files.h"
#include "launch/own_files.h"
#include "launch/program_lookup.h"
#include "platform/file_access.h"

namespace velmor::board {

namespace {

// Takes both POSIX and Windows forms whatever the host: "/var/a.log", "\logs\a.log" and "C:a.log"
// all count as absolute, while "logs/a.log" and "" do not.
bool IsAbsolute(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && path[1] == ':';
}

}  // namespace

BoardSerial FindBoardSerial(const BoardFolder& folder, const std::string& name,
                            const EmulatorOptions& record) {
  BoardSerial serial;
  const std::string program = launch::GetEmulatorProgramPath(
      folder.ini_path, common::FieldText(record.arch, sizeof record.arch));
  serial.identity = launch::EmulatorIdentityOf(folder.work_dir, folder.ini_path, record);
  // The emulator's arguments as the start passes them: the one place the serial line reads them.
  serial.line =
      launch::SerialLineOf(launch::EmulatorCommandLineOf(config::CIni(folder.ini_path), record));
  if (!serial.line.log_file.empty()) {
    // A relative log file is resolved against the board's working directory, not the directory
    // this process runs in.
    serial.log_path = IsAbsolute(serial.line.log_file)
                          ? serial.line.log_file
                          : config::JoinPath(folder.work_dir, serial.line.log_file);
  } else {
    serial.log_is_emulator_output = true;
    // The path stays empty when the launch names no standard output file.
    serial.log_path =
        launch::EmulatorOutputFiles(folder.work_dir, program, name).stdout_path.value_or("");
  }
  const launch::OwnFiles own = launch::OwnFilesOf(folder.work_dir, name);
  serial.log_start_path = own.log_start;
  serial.console_lock_path = own.console_lock;
  return serial;
}

bool EmulatorRuns(const BoardSerial& serial) {
  return !platform::FindRunningEmulators(serial.identity).empty();
}

std::optional<std::uint64_t> RunningEmulatorProcess(const BoardSerial& serial) {
  std::vector<platform::RunningEmulator> running = platform::FindRunningEmulators(serial.identity);
  if (running.empty()) return std::nullopt;
  // When several processes match the identity, the first one listed stands for the board.
  return running.front().pid;
}

// Polls the log through a LineReader, which keeps the offset and the unfinished line between
// passes. A log that cannot be read yet counts as having no new lines, so the wait goes on.
LineWait WaitForLine(const BoardSerial& serial, const ExtendedExpression& expression,
                     std::uint64_t from, std::chrono::steady_clock::time_point since,
                     std::chrono::steady_clock::time_point deadline) {
  LineWait wait;
  std::deque<std::string> last;
  LineReader reader(serial.log_path, from);
  // Returning true stops ReadNew at the matching line. Other lines go into a window of
  // kLastLinesShown: the eleventh pushes out the first.
  auto on_line = [&](const std::string& line) {
    if (expression.Search(line)) {
      wait.matched = true;
      wait.line = line;
      return true;
    }
    last.push_back(line);
    if (last.size() > kLastLinesShown) last.pop_front();
    return false;
  };
  auto next_running_check = std::chrono::steady_clock::now();
  for (;;) {
    if (reader.ReadNew(on_line)) break;
    const auto now = std::chrono::steady_clock::now();
    // Processes are looked up every 200 ms at most, against 5 ms between reads of the file. The
    // first lookup is due at once, so an emulator that is already gone ends the wait on the first
    // pass.
    if (now >= next_running_check) {
      // The emulator may write and exit between the read above and this lookup, hence one more
      // read once it is known to be gone.
      if (!EmulatorRuns(serial)) {
        // What it wrote before its end still counts.
        if (reader.ReadNew(on_line)) break;
        wait.emulator_ended = true;
        break;
      }
      next_running_check = now + kRunningPollInterval;
    }
    // Tested after the read, so a deadline already past still gets one look at the log.
    if (now >= deadline) break;
    std::this_thread::sleep_for(kLinePollInterval);
  }
  wait.at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  since);
  wait.last_lines.assign(last.begin(), last.end());
  // Text without its LF, such as a prompt, is never tested against the expression but is still
  // shown, so last_lines can hold kLastLinesShown + 1 entries.
  if (!wait.matched && !reader.partial().empty()) wait.last_lines.push_back(reader.partial());
  return wait;
}

}  // namespace velmor::board
