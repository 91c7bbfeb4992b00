// console_relay.h: the console between a host's standard input and output and a board's
// serial socket.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "launch/serial_line.h"

namespace velmor::board {

// Ctrl-] on a terminal: the console lets go of the board, which runs on.
inline constexpr char kDetachKey = 0x1d;
// Without a terminal: after standard input has ended, the console ends once the board has
// written nothing for this long.
inline constexpr std::chrono::milliseconds kQuietAfterInput{1000};

enum class ConsoleEnd { kNotConnected, kDetached, kInputDone, kBoardClosed, kTimedOut };

struct ConsoleOptions {
  bool terminal = false;
  std::optional<std::chrono::milliseconds> timeout;
};

// Connects to socket (relative paths in directory) and relays until the end; kNotConnected,
// with *why set, when it cannot connect.
ConsoleEnd RunConsole(const std::string& directory, const launch::SerialSocket& socket,
                      const ConsoleOptions& options, std::string* why);

// The telnet protocol's commands taken out of what an emulator's telnet socket sends (a
// command cut between two pieces is finished with the next one).
class TelnetFilter {
 public:
  std::string Take(const std::string& bytes);

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };
  State state_ = State::kData;
};

// What a client sends over telnet: the byte 255 doubled.
std::string TelnetEscape(const std::string& bytes);

}  // namespace velmor::board
