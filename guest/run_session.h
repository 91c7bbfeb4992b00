// run_session.h: one `velmor run` against a guest's agent: the board's key proved, the program
// copied, started with its arguments, its input sent and its output received until it ends,
// the board watched meanwhile.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "guest/run_protocol.h"

namespace velmor::guest::run {

// How long the connection and each answer before the start may take; how long the board may
// stay silent while the program runs (it beats more often); how often the board is looked at.
inline constexpr std::chrono::milliseconds kConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kAnswerTimeout{30000};
inline constexpr std::chrono::milliseconds kChallengeTimeout{10000};
inline constexpr std::chrono::milliseconds kSilenceTimeout{VELMOR_SILENCE_SECONDS * 1000};
inline constexpr std::chrono::milliseconds kBoardCheckInterval{1000};

struct RunRequest {
  std::string address;  // the guest's IPv4 address
  std::uint16_t port = kAgentPort;
  std::string secret;    // the board's key (its VELMOR_KEY_HEX digits)
  std::string name;      // the program's file name in the guest
  std::string contents;  // the program's bytes
  std::vector<std::string> arguments;
  std::uint16_t debug_port = 0;  // non-zero: under gdbserver on that port
  // How long the board may be silent while the program runs.
  std::chrono::milliseconds silence = kSilenceTimeout;
};

struct RunHandlers {
  std::function<void(const char* data, std::size_t size)> output;
  std::function<void(const char* data, std::size_t size)> error_output;
  // The debugger's own lines (gdbserver's); empty: they go to error_output.
  std::function<void(const char* data, std::size_t size)> debugger_output;
  // Once the program runs, with its process id in the guest.
  std::function<void(const std::string& pid)> started;
  // Reads standard input: the count of bytes put into buffer, 0 at its end. Called from a
  // thread of its own, which may still be waiting for input when the program has ended.
  // Empty: the program's input ends at once.
  std::function<long(char* buffer, std::size_t size)> read_input;
  // Asked every kBoardCheckInterval while the session waits: "" while the board runs, else why
  // it does not (the session then ends with that).
  std::function<std::string()> board_gone;
};

// Runs the request; throws std::runtime_error with what went wrong (no agent, refused, the
// board gone or silent, connection lost) before the program's end was received.
ProgramEnd RunInGuest(const RunRequest& request, const RunHandlers& handlers);

}  // namespace velmor::guest::run
