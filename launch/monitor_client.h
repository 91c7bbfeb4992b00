// monitor_client.h: the emulator's machine monitor (QMP) over its local socket: the commands the
// stop saves a board with and the restore resumes it with.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "launch/serial_line.h"
#include "platform/serial_console.h"

namespace velmor::launch {

class MonitorClient {
 public:
  // Connects to the monitor socket (a local one relative to directory, or TCP), reads the
  // emulator's greeting and leaves the negotiation done, all within wait. "" when ready, else
  // why not.
  std::string Connect(const std::string& directory, const SerialSocket& socket,
                      std::chrono::milliseconds wait);

  // Sends the command (a JSON object's text) and waits at most wait for its reply, skipping the
  // emulator's events. The reply ({"return": ...}) as its text; nothing on an error reply or
  // when no reply came, with *why saying which (the emulator's own description of an error).
  std::optional<std::string> Execute(const std::string& command, std::chrono::milliseconds wait,
                                     std::string* why);

 private:
  // The next whole message within wait.
  std::optional<std::string> NextMessage(std::chrono::steady_clock::time_point deadline);

  platform::ClientSocket socket_;
  std::string pending_;
};

// The text of the JSON string member key in a reply ("status" of {"status": "running"}), ""
// when it has none.
std::string ReplyMember(const std::string& reply, const std::string& key);

}  // namespace velmor::launch
