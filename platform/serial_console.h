// serial_console.h: the two ends of a console on the host: a client socket to the emulator's
// serial line, and the tool's own standard input and output.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace velmor::platform {

// What a read brought: bytes, nothing within the wait, or the end (closed, failed).
enum class Transfer { kData, kNothing, kEnded };

// A client socket connected to an emulator's listening socket; closed with the object.
class ClientSocket {
 public:
  ClientSocket() = default;
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;
  ~ClientSocket();

  // A local (Unix) socket at path when path is not empty (a relative one taken in directory),
  // else TCP to host:port ("" host: this machine's loopback). "" when connected, else why not.
  std::string Connect(const std::string& directory, const std::string& path,
                      const std::string& host, const std::string& port);
  // All of bytes; false when the socket failed.
  bool Send(const std::string& bytes);
  // Appends what arrives within wait to bytes.
  Transfer Receive(std::string* bytes, std::chrono::milliseconds wait);

 private:
  std::intptr_t handle_ = -1;
};

// Whether a console client can reach an emulator's local (Unix) socket here: not on Windows,
// where only TCP sockets are reached.
bool ConsoleReachesLocalSockets();

// Whether ClientSocket reaches local (Unix) sockets. Linux: yes. Windows: no, TCP only.
bool LocalSocketsReachable();

// Whether the tool's standard input is a terminal (a console window on Windows).
bool InputIsTerminal();

// The tool's standard input for a console. With raw on a terminal, while the object lives:
// no echo, no line editing, no keys taken by the terminal (Ctrl-C reaches the board too).
class ConsoleInput {
 public:
  explicit ConsoleInput(bool raw);
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;
  ~ConsoleInput();

  // Appends what standard input holds within wait to bytes.
  Transfer Read(std::string* bytes, std::chrono::milliseconds wait);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// bytes on standard output as they are, at once; false when it is closed.
bool WriteOutputNow(const std::string& bytes);

}  // namespace velmor::platform
