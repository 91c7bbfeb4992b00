// board_serial.cpp: the serial line found in the command line, and the line wait.
#include "tools/velmor/board_serial.h"

#include <deque>
#include <regex>
#include <thread>

#include "config/ini.h"
#include "config/work_path.h"
#include "launch/command_line.h"
#include "launch/emulator_identity.h"
#include "launch/output_files.h"
#include "platform/file_access.h"
#include "process/command_line.h"
#include "tools/velmor/emulator_lookup.h"

namespace velmor::tool {

namespace {

// Works out which file a board's serial output lands in and waits there for a line that matches an
// expression. FindBoardSerial takes the log named in the emulator's own command line, or else the
// file of the emulator's standard output. WaitForLine polls that file through a LineReader, which
// keeps the read offset and the unfinished last line between polls, and checks at intervals
// whether the emulator still runs. The wait ends at a match, at the emulator's end or at the
// deadline.
bool IsAbsolute(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && path[1] == ':';
}

// The lines of a growing file, whole ones handed out as they are complete.
class LineReader {
 public:
  explicit LineReader(std::string path) : path_(std::move(path)) {}

  // Reads what was added; each line that became whole goes to on_line, until it returns true.
  template <typename OnLine>
  bool ReadNew(OnLine on_line) {
    std::optional<platform::FileTail> tail = platform::ReadSharedFileFrom(path_, offset_);
    // A file that cannot be read counts as having no new line, so WaitForLine simply polls again.
    if (!tail) return false;
    if (tail->size < offset_) {
      // Started anew by a new emulator: its first line is the file's first line again.
      offset_ = 0;
      partial_.clear();
      tail = platform::ReadSharedFileFrom(path_, 0);
      if (!tail) return false;
    }
    // The offset advances by the bytes really received. With "ab\r\ncd" it moves by 6, "ab" is
    // handed out, and "cd" stays in partial_ until its line feed arrives.
    offset_ += tail->bytes.size();
    partial_ += tail->bytes;
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::size_t line_end = end;
      // Without the carriage return an expression ending in $ can match. The bound keeps an empty
      // line from looking at the character before its start.
      if (line_end > start && partial_[line_end - 1] == '\r') --line_end;
      if (on_line(partial_.substr(start, line_end - start))) {
        partial_.erase(0, end + 1);
        return true;
      }
    }
    partial_.erase(0, start);
    return false;
  }

  const std::string& partial() const { return partial_; }

 private:
  std::string path_;
  std::uint64_t offset_ = 0;
  std::string partial_;
};

}  // namespace

BoardSerial FindBoardSerial(const Context& context, const std::string& name,
                            const EmulatorOptions& record) {
  BoardSerial serial;
  const std::string program = EmulatorProgram(context, record);
  serial.identity = launch::EmulatorIdentityOf(context.work_dir, context.ini_path, record);
  // The command line is formatted from the record and split again, so the log is looked for in the
  // arguments the emulator would get.
  const std::string parameters =
      launch::FormatEmulatorCommandLine(config::CIni(context.ini_path), record);
  serial.line = launch::FindSerialLine(process::SplitCommandLine(parameters));
  if (!serial.line.log_file.empty()) {
    serial.log_path = IsAbsolute(serial.line.log_file)
                          ? serial.line.log_file
                          : config::JoinPath(context.work_dir, serial.line.log_file);
  } else {
    serial.log_is_emulator_output = true;
    serial.log_path =
        launch::EmulatorOutputFiles(context.work_dir, program, name).stdout_path.value_or("");
  }
  return serial;
}

bool EmulatorRuns(const BoardSerial& serial) {
  return !platform::FindRunningEmulators(serial.identity).empty();
}

LineWait WaitForLine(const BoardSerial& serial, const std::string& expression,
                     std::chrono::steady_clock::time_point since,
                     std::chrono::steady_clock::time_point deadline) {
  std::regex pattern;
  try {
    pattern = std::regex(expression, std::regex::extended);
  } catch (const std::regex_error& error) {
    throw Failure("the expression '" + expression + "' is not an extended regular expression (" +
                      error.what() + ")",
                  kExitUsage);
  }
  LineWait wait;
  std::deque<std::string> last;
  LineReader reader(serial.log_path);
  auto on_line = [&](const std::string& line) {
    // A search, not a full match: the expression may fit any part of the line.
    if (std::regex_search(line, pattern)) {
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
    // Each pass reads before it looks at the deadline, so even a timeout of 0 finds a line that is
    // already in the file.
    if (reader.ReadNew(on_line)) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_running_check) {
      if (!EmulatorRuns(serial)) {
        // What it wrote before its end still counts.
        if (reader.ReadNew(on_line)) break;
        wait.emulator_ended = true;
        break;
      }
      next_running_check = now + kRunningPollInterval;
    }
    if (now >= deadline) break;
    std::this_thread::sleep_for(kLinePollInterval);
  }
  wait.at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  since);
  wait.last_lines.assign(last.begin(), last.end());
  // An unfinished line, such as a prompt without a line feed, is never matched but is shown. After
  // a match, partial() may hold whole later lines, so it is left out.
  if (!wait.matched && !reader.partial().empty()) wait.last_lines.push_back(reader.partial());
  return wait;
}

std::chrono::milliseconds TimeoutOf(double seconds) {
  // The negated comparison also refuses NaN. The upper bound keeps the product within long long:
  // 1e9 seconds are 1e12 milliseconds, and 0.25 becomes 250.
  if (!(seconds >= 0) || seconds > 1e9) {
    throw Failure("--timeout wants a number of seconds, 0 or more", kExitUsage);
  }
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace velmor::tool
