// tcp_connection.h: a TCP connection to an IPv4 address, for the tool's talk with a guest over
// the board's TAP network. Blocking sends and receives; one thread may send while another
// receives.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmor::platform {

// An open connection (or none); closed when it goes.
class TcpConnection {
 public:
  TcpConnection() = default;
  explicit TcpConnection(std::intptr_t handle) : handle_(handle) {}
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection();

  explicit operator bool() const { return handle_ != kNone; }
  std::intptr_t handle() const { return handle_; }

  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t handle_ = kNone;
};

// Connects to address (dotted IPv4) and port within timeout, with small writes sent at once
// (no Nagle delay). On failure the connection is empty and error says why, in words.
TcpConnection ConnectTcp(const std::string& address, std::uint16_t port,
                         std::chrono::milliseconds timeout, std::string& error);

// Sends every byte; false when the connection broke.
bool SendAll(const TcpConnection& connection, const char* data, std::size_t size);

// Receives what has come, at most size bytes: their count, 0 at the peer's end, -1 on an error
// or when the receive timeout passed first.
long ReceiveSome(const TcpConnection& connection, char* buffer, std::size_t size);

// Waits until something can be received (data, or the peer's end) for at most timeout: 1 when
// it can, 0 when the time passed first, -1 on an error of the connection.
int WaitToReceive(const TcpConnection& connection, std::chrono::milliseconds timeout);

// How long a receive waits for data before it fails (zero: for ever).
void SetReceiveTimeout(const TcpConnection& connection, std::chrono::milliseconds timeout);

// Ends the sending direction: the peer reads the end; receiving goes on.
void EndSending(const TcpConnection& connection);

}  // namespace velmor::platform
