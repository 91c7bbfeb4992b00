// monitor_client.cpp: QMP messages are one JSON object per line; replies begin with "return" or
// "error", events with "timestamp".
#include "launch/monitor_client.h"

namespace velmor::launch {
namespace {

constexpr char kNegotiation[] = R"({"execute": "qmp_capabilities"})";
constexpr std::chrono::milliseconds kReadStep{50};

bool Begins(const std::string& message, const char* member) {
  const std::string opening = std::string("{\"") + member + "\"";
  std::size_t at = message.find_first_not_of(" \t");
  return at != std::string::npos && message.compare(at, opening.size(), opening) == 0;
}

}  // namespace

std::string MonitorClient::Connect(const std::string& directory, const SerialSocket& socket,
                                   std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string why = socket_.Connect(directory, socket.path, socket.host, socket.port);
  if (!why.empty()) return why;
  std::optional<std::string> greeting = NextMessage(deadline);
  if (!greeting || !Begins(*greeting, "QMP")) return "the monitor sent no greeting";
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (!Execute(kNegotiation, left.count() > 0 ? left : kReadStep, &why)) return why;
  return std::string();
}

std::optional<std::string> MonitorClient::Execute(const std::string& command,
                                                  std::chrono::milliseconds wait,
                                                  std::string* why) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  if (!socket_.Send(command + "\r\n")) {
    *why = "the monitor socket failed";
    return std::nullopt;
  }
  for (;;) {
    std::optional<std::string> message = NextMessage(deadline);
    if (!message) {
      *why = "the monitor did not answer";
      return std::nullopt;
    }
    if (Begins(*message, "return")) return message;
    if (Begins(*message, "error")) {
      const std::string description = ReplyMember(*message, "desc");
      *why = description.empty() ? *message : description;
      return std::nullopt;
    }
  }
}

std::optional<std::string> MonitorClient::NextMessage(
    std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!message.empty() && message.back() == '\r') message.pop_back();
      if (!message.empty()) return message;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (socket_.Receive(&pending_, std::min(left, kReadStep)) == platform::Transfer::kEnded) {
      return std::nullopt;
    }
  }
}

std::string ReplyMember(const std::string& reply, const std::string& key) {
  const std::string quoted = "\"" + key + "\"";
  std::size_t at = reply.find(quoted);
  if (at == std::string::npos) return std::string();
  at = reply.find('"', reply.find(':', at + quoted.size()));
  if (at == std::string::npos) return std::string();
  std::string value;
  for (std::size_t i = at + 1; i < reply.size() && reply[i] != '"'; ++i) {
    if (reply[i] == '\\' && i + 1 < reply.size()) ++i;
    value += reply[i];
  }
  return value;
}

}  // namespace velmor::launch
