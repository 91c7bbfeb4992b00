// board_log.cpp: reads of the log that another process writes, and the start's note of where a
// run's lines begin.
#include "board/board_log.h"

#include <sstream>
#include <thread>

#include "platform/file_access.h"

namespace velmor::board {

namespace {

// How much of the log's end a tail reads at most: enough for its lines on any board's console.
constexpr std::uint64_t kTailBytes = 64 * 1024;

}  // namespace

bool LineReader::ReadNew(const std::function<bool(const std::string&)>& on_line) {
  std::optional<platform::FileTail> tail = platform::ReadSharedFileFrom(path_, offset_);
  if (!tail) return false;
  if (tail->size < offset_) {
    offset_ = 0;
    partial_.clear();
    tail = platform::ReadSharedFileFrom(path_, 0);
    if (!tail) return false;
  }
  offset_ += tail->bytes.size();
  partial_ += tail->bytes;
  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::size_t line_end = end;
    if (line_end > start && partial_[line_end - 1] == '\r') --line_end;
    if (on_line(partial_.substr(start, line_end - start))) {
      partial_.erase(0, end + 1);
      return true;
    }
  }
  partial_.erase(0, start);
  return false;
}

std::uint64_t PrepareLogForStart(const BoardSerial& serial) {
  // The emulator's own output file is the start's to make anew.
  if (serial.log_is_emulator_output) return 0;
  if (!serial.line.log_append) {
    platform::RemoveFileIfPresent(serial.log_path);
    return 0;
  }
  std::optional<platform::FileTail> end = platform::ReadSharedFileFrom(serial.log_path, UINT64_MAX);
  return end ? end->size : 0;
}

void RememberLogStart(const BoardSerial& serial, std::uint64_t pid, std::uint64_t offset) {
  // A log started afresh begins at its first byte; nothing to keep.
  if (serial.log_is_emulator_output || !serial.line.log_append) return;
  platform::WriteNewFile(serial.log_start_path,
                         std::to_string(pid) + " " + std::to_string(offset) + "\n");
}

std::uint64_t LogStartOf(const BoardSerial& serial, std::uint64_t pid) {
  if (serial.log_is_emulator_output || !serial.line.log_append) return 0;
  if (std::optional<std::string> note = platform::ReadSharedFile(serial.log_start_path)) {
    std::istringstream words(*note);
    std::uint64_t noted_pid = 0;
    std::uint64_t offset = 0;
    if (words >> noted_pid >> offset && noted_pid == pid) return offset;
  }
  std::optional<platform::FileTail> end = platform::ReadSharedFileFrom(serial.log_path, UINT64_MAX);
  return end ? end->size : 0;
}

std::string LogTail(const std::string& path, std::uint64_t from, std::size_t count) {
  std::optional<platform::FileTail> end = platform::ReadSharedFileFrom(path, UINT64_MAX);
  if (!end) return std::string();
  // A log started anew since from was noted holds only the new run.
  if (end->size < from) from = 0;
  const std::uint64_t begin = end->size - from > kTailBytes ? end->size - kTailBytes : from;
  std::optional<platform::FileTail> tail = platform::ReadSharedFileFrom(path, begin);
  if (!tail) return std::string();
  const std::string& bytes = tail->bytes;
  // Back from the end over count line feeds; a line feed that ends the text ends its last line.
  std::size_t at = bytes.size();
  std::size_t seen = 0;
  if (at > 0 && bytes[at - 1] == '\n') --at;
  while (at > 0) {
    if (bytes[at - 1] == '\n' && ++seen == count) break;
    --at;
  }
  if (at == 0 && begin > from) {
    // Cut inside a line at the read's start: that piece is no whole line.
    const std::size_t first_end = bytes.find('\n');
    at = first_end == std::string::npos ? 0 : first_end + 1;
  }
  return bytes.substr(at);
}

std::optional<bool> CopyLog(const BoardSerial& serial, bool follow,
                            const std::function<bool(const std::string&)>& write) {
  std::uint64_t offset = 0;
  bool seen = false;
  for (;;) {
    std::optional<platform::FileTail> tail = platform::ReadSharedFileFrom(serial.log_path, offset);
    if (tail && tail->size < offset) {
      offset = 0;
      tail = platform::ReadSharedFileFrom(serial.log_path, 0);
    }
    if (tail) {
      seen = true;
      offset += tail->bytes.size();
      if (!write(tail->bytes)) return false;
    }
    if (!follow) break;
    if (!EmulatorRuns(serial)) {
      // What it wrote last, then the end.
      tail = platform::ReadSharedFileFrom(serial.log_path, offset);
      if (tail && tail->size >= offset) write(tail->bytes);
      return true;
    }
    std::this_thread::sleep_for(kRunningPollInterval);
  }
  if (!seen) return std::nullopt;
  return true;
}

}  // namespace velmor::board
