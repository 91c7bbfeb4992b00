// serial_console_posix.cpp: sockets, poll and termios.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/fd_io.h"
#include "platform/posix/posix_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/serial_console.h"

namespace velmor::platform {

namespace {

// poll takes a negative timeout as no limit at all, so a wait that is already over becomes 0, an
// immediate look.
int WaitMilliseconds(std::chrono::milliseconds wait) {
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
}

// Waits for fd to be readable; kData when it is.
Transfer WaitReadable(int fd, std::chrono::milliseconds wait) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&entry, 1, WaitMilliseconds(wait));
    // A hang-up or an error on fd also makes poll return above 0, so kData here only means that a
    // read will not block; the ReadSome that follows finds the end.
    if (ready > 0) return Transfer::kData;
    if (ready == 0) return Transfer::kNothing;
    // An interrupted poll starts again with the full wait, so signals can make the call last
    // longer than asked.
    if (errno != EINTR) return Transfer::kEnded;
  }
}

// Appends what one successful read delivers, at most 4096 bytes, and leaves earlier content of
// bytes in place. A longer backlog takes further calls. An end of stream and a real error both
// come back as kEnded.
Transfer ReadSome(int fd, std::string* bytes, bool is_socket) {
  char buffer[4096];
  for (;;) {
    const ssize_t got =
        is_socket ? recv(fd, buffer, sizeof buffer, 0) : read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes->append(buffer, static_cast<std::size_t>(got));
      return Transfer::kData;
    }
    if (got == 0) return Transfer::kEnded;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Transfer::kNothing;
    if (errno != EINTR) return Transfer::kEnded;
  }
}

// Returns an empty string on success, otherwise the message to show. path must not be empty, since
// front() is called on it; Connect comes here only with a non-empty one. A relative path is put
// under directory, or left to the process's working directory when that is empty.
std::string ConnectLocal(const std::string& directory, const std::string& path, UniqueFd& fd) {
  std::string target = path;
  if (target.front() != '/' && !directory.empty()) target = PosixPath(directory) + "/" + target;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A length equal to the array is refused too, because the terminating NUL needs a byte: where
  // sun_path has 108 bytes, 107 characters fit. The NUL itself comes from the zero-initialised
  // address, as memcpy copies only the characters.
  if (target.size() >= sizeof address.sun_path) {
    return "the socket path " + target + " is longer than a local socket address can be";
  }
  std::memcpy(address.sun_path, target.c_str(), target.size());
  fd.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::string("no socket: ") + std::strerror(errno);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return "cannot connect to " + target + ": " + std::strerror(errno);
  }
  return std::string();
}

// Tries the looked-up addresses in order and keeps the first that connects, so a host with both
// IPv6 and IPv4 addresses is reached when just one of them answers. When none does, the message
// carries the reason of the last refused connect.
std::string ConnectTcp(const std::string& host, const std::string& port, UniqueFd& fd) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be a number; service names are not looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string name = host.empty() ? "127.0.0.1" : host;
  const int status = getaddrinfo(name.c_str(), port.c_str(), &hints, &found);
  if (status != 0) return "cannot look up " + name + ":" + port + ": " + gai_strerror(status);
  std::string why = "cannot connect to " + name + ":" + port;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    fd.reset(socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
    if (!fd) continue;
    if (connect(fd.get(), entry->ai_addr, entry->ai_addrlen) == 0) {
      freeaddrinfo(found);
      return std::string();
    }
    // The text is built before the reset, since closing the socket may change errno.
    why = "cannot connect to " + name + ":" + port + ": " + std::strerror(errno);
    fd.reset();
  }
  freeaddrinfo(found);
  return why;
}

}  // namespace

ClientSocket::~ClientSocket() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

std::string ClientSocket::Connect(const std::string& directory, const std::string& path,
                                  const std::string& host, const std::string& port) {
  // The new socket is held locally until it is connected, so a failed attempt closes it and leaves
  // an existing connection in handle_ as it was.
  UniqueFd fd;
  const std::string why =
      path.empty() ? ConnectTcp(host, port, fd) : ConnectLocal(directory, path, fd);
  if (!why.empty()) return why;
  if (handle_ >= 0) close(static_cast<int>(handle_));
  // release hands ownership to handle_; from here the destructor or the next successful Connect
  // closes it.
  handle_ = fd.release();
  return std::string();
}

// send may take only part of the bytes, so the loop goes on from what was accepted. After false,
// some of the bytes may already have gone out.
bool ClientSocket::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: an emulator that went away is a failed send, not the tool's end.
    const ssize_t count =
        send(static_cast<int>(handle_), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

// Waits up to wait for the first bytes, then returns what is there without waiting for more.
Transfer ClientSocket::Receive(std::string* bytes, std::chrono::milliseconds wait) {
  const Transfer ready = WaitReadable(static_cast<int>(handle_), wait);
  if (ready != Transfer::kData) return ready;
  return ReadSome(static_cast<int>(handle_), bytes, true);
}

bool ConsoleReachesLocalSockets() { return true; }

bool LocalSocketsReachable() { return true; }

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

namespace {

// The signals that end a process by default and that a terminal's user or a supervisor sends
// (timeout, a closed terminal, Ctrl-\ elsewhere): each puts the terminal back first.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

// The terminal's mode before the console made it raw, for the signal handler (one console per
// process).
termios terminal_before_raw;

void RestoreTerminalAndEnd(int signal_number) {
  // Only async-signal-safe calls here; then the signal's own end, as if never caught.
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before_raw);
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

}  // namespace

struct ConsoleInput::State {
  bool restore = false;
  bool handlers = false;
  termios saved{};
  struct sigaction previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];
};

ConsoleInput::ConsoleInput(bool raw) : state_(std::make_unique<State>()) {
  if (!raw || !InputIsTerminal()) return;
  if (tcgetattr(STDIN_FILENO, &state_->saved) != 0) return;
  termios settings = state_->saved;
  // The output too: the board sends its own CR LF, which the terminal gets as it is.
  cfmakeraw(&settings);
  terminal_before_raw = state_->saved;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RestoreTerminalAndEnd;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    sigaction(kEndingSignals[i], &action, &state_->previous[i]);
  }
  state_->handlers = true;
  // At once, keeping what was typed: that goes to the board too.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0) state_->restore = true;
}

ConsoleInput::~ConsoleInput() {
  if (state_->restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &state_->saved);
  if (!state_->handlers) return;
  for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    sigaction(kEndingSignals[i], &state_->previous[i], nullptr);
  }
}

Transfer ConsoleInput::Read(std::string* bytes, std::chrono::milliseconds wait) {
  const Transfer ready = WaitReadable(STDIN_FILENO, wait);
  if (ready != Transfer::kData) return ready;
  return ReadSome(STDIN_FILENO, bytes, false);
}

// Writes to the descriptor itself, so the bytes do not wait in a stdio or iostream buffer for a
// newline or a flush.
bool WriteOutputNow(const std::string& bytes) {
  if (bytes.empty()) return true;
  return WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace velmor::platform
