// board_log.h: the file that keeps a board's serial output, read as it grows: the lines of the
// run that counts, the end of it that a console shows first, and where a run's lines begin.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "board/board_serial.h"

namespace velmor::board {

// The lines of a growing file from an offset, whole ones handed out as they are complete. A
// line ends at LF; a CR before it is not part of it. A file that shrinks was started anew by a
// new emulator: its first line is read again.
class LineReader {
 public:
  LineReader(std::string path, std::uint64_t from) : path_(std::move(path)), offset_(from) {}

  // Reads what was added; each line that became whole goes to on_line, until it returns true
  // (then true).
  bool ReadNew(const std::function<bool(const std::string&)>& on_line);

  // What follows the last whole line.
  const std::string& partial() const { return partial_; }

 private:
  std::string path_;
  std::uint64_t offset_ = 0;
  std::string partial_;
};

// Readies the log for a start of the board's emulator and gives where that start's lines will
// begin. A log the emulator starts afresh is removed: an earlier run's lines would answer a wait
// until the emulator has opened it anew. One it appends to (logappend=on) is kept, and its size
// now is where the new lines begin.
std::uint64_t PrepareLogForStart(const BoardSerial& serial);

// Keeps, for later waits and consoles, where the lines of the emulator with process pid begin
// in a log it appends to.
void RememberLogStart(const BoardSerial& serial, std::uint64_t pid, std::uint64_t offset);

// Where the lines of the running emulator with process pid begin: the log's first byte when
// the emulator starts it afresh; else where its start noted; else (a start that noted nothing)
// the log's size now, as earlier lines cannot be told from the run's own.
std::uint64_t LogStartOf(const BoardSerial& serial, std::uint64_t pid);

// The last count lines of the log from offset from, as written (line ends kept), the line not
// yet ended included; "" without a file.
std::string LogTail(const std::string& path, std::uint64_t from, std::size_t count);

// The log from its first byte to write, and with follow what is added until the emulator ends.
// nullopt when there is no file; false when write refused more.
std::optional<bool> CopyLog(const BoardSerial& serial, bool follow,
                            const std::function<bool(const std::string&)>& write);

}  // namespace velmor::board
