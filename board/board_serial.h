// board_serial.h: a configuration's serial line as a host reaches it: the socket a console
// attaches to, the file that keeps the board's output, and waiting for a line in that file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Velmor.h"
#include "board/extended_expression.h"
#include "launch/serial_line.h"
#include "platform/running_emulator.h"

namespace velmor::board {

// The default bound of a wait for a line.
inline constexpr std::chrono::seconds kDefaultLineWait{60};
// How often a wait looks at the file again, and how often it asks whether the emulator runs.
inline constexpr std::chrono::milliseconds kLinePollInterval{5};
inline constexpr std::chrono::milliseconds kRunningPollInterval{200};
// The lines shown on standard error when a wait gives up.
inline constexpr std::size_t kLastLinesShown = 10;

struct BoardSerial {
  launch::SerialLine line;
  // The file that holds the board's output from its first line, as a full path.
  std::string log_path;
  // Whether log_path is the emulator's own output file (the line has no log of its own).
  bool log_is_emulator_output = false;
  platform::EmulatorIdentity identity;
  // The board's own files in the working directory: where a start noted that its run's lines
  // begin in the log, and the lock that one console at a time holds.
  std::string log_start_path;
  std::string console_lock_path;
};

// The folder a board is configured in: its working directory and Emulator.ini there.
struct BoardFolder {
  std::string work_dir;
  std::string ini_path;
};

// From the configuration's own command line, as cmdline shows it; nothing is touched.
BoardSerial FindBoardSerial(const BoardFolder& folder, const std::string& name,
                            const EmulatorOptions& record);

bool EmulatorRuns(const BoardSerial& serial);
// The process of the board's running emulator.
std::optional<std::uint64_t> RunningEmulatorProcess(const BoardSerial& serial);

struct LineWait {
  bool matched = false;
  std::string line;
  std::chrono::milliseconds at{0};  // from since
  bool emulator_ended = false;
  std::vector<std::string> last_lines;
};

// Reads log_path from offset from (where this run's lines begin) and as it grows, and ends at
// the first whole line that the expression matches, at deadline, or when the emulator no
// longer runs and its output holds no match. A line ends at LF; a CR before it is not part of
// it.
LineWait WaitForLine(const BoardSerial& serial, const ExtendedExpression& expression,
                     std::uint64_t from, std::chrono::steady_clock::time_point since,
                     std::chrono::steady_clock::time_point deadline);

}  // namespace velmor::board
