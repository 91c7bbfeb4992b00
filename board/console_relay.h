// console_relay.h: the console between a host's standard input and output and a board's
// serial socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "board/board_serial.h"
#include "launch/serial_line.h"

namespace velmor::board {

// Ctrl-] on a terminal: the console lets go of the board, which runs on.
inline constexpr char kDetachKey = 0x1d;
// Without a terminal: after standard input has ended, the console ends once the board has
// written nothing for this long.
inline constexpr std::chrono::milliseconds kQuietAfterInput{1000};

// The lines of the board's log that a console shows on attach, before the live line.
inline constexpr std::size_t kConsoleTailLines = 10;

enum class ConsoleEnd {
  kBusy,          // another console is attached (or, on a telnet line, another client)
  kNotConnected,  // the socket did not connect
  kDetached,
  kInputDone,
  kBoardClosed,
  kTimedOut,
};

struct ConsoleOptions {
  bool terminal = false;
  std::optional<std::chrono::milliseconds> timeout;
};

// The console of a running board: one at a time. The board's console lock is taken before
// anything else (kBusy when another console holds it: that one stays the attached one, as the
// emulator's socket would only queue this one, and nothing is read from standard input). Then
// the end of this run's log (kConsoleTailLines), then the relay until the end.
// attached is called once connected, before the log's end is shown.
ConsoleEnd AttachConsole(const BoardSerial& serial, std::uint64_t pid,
                         const ConsoleOptions& options, std::string* why,
                         const std::function<void()>& attached);

// Connects to socket (relative paths in directory), calls connected, and relays until the
// end; kNotConnected, with *why set, when it cannot connect.
ConsoleEnd RunConsole(const std::string& directory, const launch::SerialSocket& socket,
                      const ConsoleOptions& options, std::string* why,
                      const std::function<void()>& connected = {});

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
