// console_relay.cpp: one loop that moves bytes both ways with short waits on each side.
#include "board/console_relay.h"

#include "board/board_log.h"
#include "platform/file_lock.h"
#include "platform/serial_console.h"

namespace velmor::board {

namespace {

// Each side is waited on for at most this long before the other is looked at.
constexpr std::chrono::milliseconds kSideWait{10};

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kFirstOptionCommand = 251;  // WILL, WONT, DO, DONT take an option

}  // namespace

std::string TelnetFilter::Take(const std::string& bytes) {
  std::string data;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          data += c;
        }
        break;
      case State::kCommand:
        if (byte == kIac) {
          data += c;
          state_ = State::kData;
        } else if (byte == kSb) {
          state_ = State::kSub;
        } else if (byte >= kFirstOptionCommand) {
          state_ = State::kOption;
        } else {
          state_ = State::kData;
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == kIac) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        state_ = byte == kSe ? State::kData : State::kSub;
        break;
    }
  }
  return data;
}

std::string TelnetEscape(const std::string& bytes) {
  std::string escaped;
  for (const char c : bytes) {
    escaped += c;
    if (static_cast<unsigned char>(c) == kIac) escaped += c;
  }
  return escaped;
}

ConsoleEnd AttachConsole(const BoardSerial& serial, std::uint64_t pid,
                         const ConsoleOptions& options, std::string* why,
                         const std::function<void()>& attached) {
  bool busy = false;
  std::shared_ptr<const platform::HeldFileLock> lock =
      platform::TryHoldFileLock(serial.console_lock_path, &busy, why);
  if (busy) return ConsoleEnd::kBusy;
  if (!lock) {
    *why = "cannot take the console lock " + serial.console_lock_path + ": " + *why;
    return ConsoleEnd::kNotConnected;
  }
  // Read before connecting: what the board writes from then on comes over the socket.
  const std::string tail = LogTail(serial.log_path, LogStartOf(serial, pid), kConsoleTailLines);
  return RunConsole(serial.identity.directory, serial.line.socket, options, why, [&] {
    attached();
    platform::WriteOutputNow(tail);
  });
}

ConsoleEnd RunConsole(const std::string& directory, const launch::SerialSocket& socket,
                      const ConsoleOptions& options, std::string* why,
                      const std::function<void()>& connected) {
  platform::ClientSocket client;
  *why = client.Connect(directory, socket.path, socket.host, socket.port);
  if (!why->empty()) return ConsoleEnd::kNotConnected;
  // The terminal is raw before the console says it is attached: a key typed once that is said
  // goes to the board, never to the host terminal's own line editing and echo.
  platform::ConsoleInput input(options.terminal);
  if (connected) connected();
  TelnetFilter telnet;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  bool input_open = true;
  auto last_output = Clock::now();
  // An emulator's telnet server greets the client it accepts; until then this connection may
  // only wait in the socket's queue behind another client, and what is typed is held, to be
  // dropped if the greeting never comes. A raw socket says nothing on accept.
  bool accepted = !socket.telnet;
  std::string held;
  for (;;) {
    std::string received;
    const platform::Transfer from_board = client.Receive(&received, kSideWait);
    if (from_board == platform::Transfer::kEnded) return ConsoleEnd::kBoardClosed;
    if (from_board == platform::Transfer::kData) {
      last_output = Clock::now();
      accepted = true;
      if (!held.empty() && !client.Send(held)) return ConsoleEnd::kBoardClosed;
      held.clear();
      if (!platform::WriteOutputNow(socket.telnet ? telnet.Take(received) : received)) {
        return ConsoleEnd::kInputDone;
      }
    }
    if (input_open) {
      std::string typed;
      const platform::Transfer from_user = input.Read(&typed, std::chrono::milliseconds(0));
      if (from_user == platform::Transfer::kEnded) {
        input_open = false;
        last_output = Clock::now();
      } else if (from_user == platform::Transfer::kData) {
        std::size_t detach = std::string::npos;
        if (options.terminal) detach = typed.find(kDetachKey);
        const std::string bytes =
            socket.telnet ? TelnetEscape(typed.substr(0, detach)) : typed.substr(0, detach);
        if (!accepted) {
          held += bytes;
        } else if (!client.Send(bytes) && detach == std::string::npos) {
          return ConsoleEnd::kBoardClosed;
        }
        if (detach != std::string::npos) return ConsoleEnd::kDetached;
      }
    }
    const auto now = Clock::now();
    if (!input_open && now - last_output >= kQuietAfterInput) {
      return accepted ? ConsoleEnd::kInputDone : ConsoleEnd::kBusy;
    }
    if (options.timeout && now - start >= *options.timeout) return ConsoleEnd::kTimedOut;
  }
}

}  // namespace velmor::board
