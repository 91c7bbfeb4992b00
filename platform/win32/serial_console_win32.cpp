// serial_console_win32.cpp: Winsock, and standard input read by a thread of its own (a console
// handle and a pipe cannot be waited on together with a socket).
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/serial_console.h"

namespace velmor::platform {

namespace {

// Winsock is started once for the process and left to the process's end.
bool StartWinsock() {
  // The static runs WSAStartup on the first call and keeps the result: threads arriving together
  // wait for that one attempt, and a failure is not retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET AsSocket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

std::string ErrorText(const std::string& what, int code) {
  return what + " (Winsock error " + std::to_string(code) + ")";
}

}  // namespace

ClientSocket::~ClientSocket() {
  // -1 marks an object without a socket.
  if (handle_ != -1) closesocket(AsSocket(handle_));
}

// Returns an empty string on success and the reason otherwise. A connection already held is closed
// only once the new one stands, so a failed attempt leaves it in place.
std::string ClientSocket::Connect(const std::string& /*directory*/, const std::string& path,
                                  const std::string& host, const std::string& port) {
  if (!path.empty()) {
    return "the serial line is the local socket " + path +
           ", which the Windows build cannot reach; give the emulator a tcp: socket";
  }
  if (!StartWinsock()) return "Winsock did not start";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string name = host.empty() ? "127.0.0.1" : host;
  const int status = getaddrinfo(name.c_str(), port.c_str(), &hints, &found);
  // getaddrinfo returns its error code directly, so the code comes from status here and not from
  // WSAGetLastError.
  if (status != 0) return ErrorText("cannot look up " + name + ":" + port, status);
  std::string why = "cannot connect to " + name + ":" + port;
  // A name may resolve to several addresses, IPv6 and IPv4 among them; they are tried in order
  // until one accepts, and if none does, the last connect error is reported.
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    SOCKET client = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (client == INVALID_SOCKET) continue;
    if (connect(client, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0) {
      freeaddrinfo(found);
      if (handle_ != -1) closesocket(AsSocket(handle_));
      handle_ = static_cast<std::intptr_t>(client);
      return std::string();
    }
    // The error is read before closesocket, which could replace the thread's last Winsock error.
    why = ErrorText("cannot connect to " + name + ":" + port, WSAGetLastError());
    closesocket(client);
  }
  freeaddrinfo(found);
  return why;
}

bool ClientSocket::Send(const std::string& bytes) {
  std::size_t sent = 0;
  // send may take fewer bytes than offered, so the loop goes on from the first unsent one. A false
  // result can therefore follow a partly sent text.
  while (sent < bytes.size()) {
    const int count =
        send(AsSocket(handle_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

Transfer ClientSocket::Receive(std::string* bytes, std::chrono::milliseconds wait) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(AsSocket(handle_), &readable);
  timeval limit;
  // select takes whole seconds and microseconds apart: 1500 ms becomes tv_sec 1 and tv_usec
  // 500000.
  limit.tv_sec = static_cast<long>(wait.count() / 1000);
  limit.tv_usec = static_cast<long>((wait.count() % 1000) * 1000);
  const int ready = select(0, &readable, nullptr, nullptr, &limit);
  if (ready == 0) return Transfer::kNothing;
  if (ready < 0) return Transfer::kEnded;
  char buffer[4096];
  const int got = recv(AsSocket(handle_), buffer, sizeof buffer, 0);
  // 0 means the peer closed its side and a negative count is an error; both end the connection for
  // the caller.
  if (got <= 0) return Transfer::kEnded;
  bytes->append(buffer, static_cast<std::size_t>(got));
  return Transfer::kData;
}

bool ConsoleReachesLocalSockets() { return false; }

bool LocalSocketsReachable() { return false; }

bool InputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

namespace {

// What the reading thread hands over; shared, since the thread may outlive the console (it
// stays blocked in its read until the process ends).
struct InputQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::string bytes;
  bool ended = false;
};

void ReadInputInto(std::shared_ptr<InputQueue> queue) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    const bool read = ReadFile(input, buffer, sizeof buffer, &got, nullptr) != 0;
    // Locked only after ReadFile has returned: a lock held across the blocking read would stall
    // ConsoleInput::Read beyond its wait.
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (!read || got == 0) {
      queue->ended = true;
      queue->arrived.notify_all();
      return;
    }
    queue->bytes.append(buffer, got);
    queue->arrived.notify_all();
  }
}

// The console's modes before the console made them raw, for the control handler (one console
// per process): Ctrl-Break and the console window's close end the process, and the console
// that the user goes on typing in keeps whatever mode it was left in.
std::optional<DWORD> input_mode_before_raw;
std::optional<DWORD> output_mode_before_raw;

BOOL WINAPI RestoreConsoleModes(DWORD) {
  if (input_mode_before_raw) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), *input_mode_before_raw);
  if (output_mode_before_raw) {
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), *output_mode_before_raw);
  }
  return FALSE;  // then the default: the process ends
}

}  // namespace

struct ConsoleInput::State {
  std::shared_ptr<InputQueue> queue = std::make_shared<InputQueue>();
  bool restore_input = false;
  DWORD saved_input = 0;
  bool restore_output = false;
  DWORD saved_output = 0;
};

ConsoleInput::ConsoleInput(bool raw) : state_(std::make_unique<State>()) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (raw && GetConsoleMode(input, &state_->saved_input)) {
    DWORD mode = state_->saved_input;
    mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    // Arrow and function keys as the escape sequences a board's shell reads.
    mode |= 0x0200;  // ENABLE_VIRTUAL_TERMINAL_INPUT
    state_->restore_input = SetConsoleMode(input, mode) != 0;
  }
  if (raw && GetConsoleMode(output, &state_->saved_output)) {
    // The board's escape sequences drawn, not printed.
    state_->restore_output =
        SetConsoleMode(output, state_->saved_output | 0x0004 /* VIRTUAL_TERMINAL_PROCESSING */) !=
        0;
  }
  if (state_->restore_input) input_mode_before_raw = state_->saved_input;
  if (state_->restore_output) output_mode_before_raw = state_->saved_output;
  if (state_->restore_input || state_->restore_output) {
    SetConsoleCtrlHandler(RestoreConsoleModes, TRUE);
  }
  std::thread(ReadInputInto, state_->queue).detach();
}

ConsoleInput::~ConsoleInput() {
  if (state_->restore_input) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), state_->saved_input);
  if (state_->restore_output) {
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), state_->saved_output);
  }
  if (state_->restore_input || state_->restore_output) {
    SetConsoleCtrlHandler(RestoreConsoleModes, FALSE);
    input_mode_before_raw.reset();
    output_mode_before_raw.reset();
  }
}

Transfer ConsoleInput::Read(std::string* bytes, std::chrono::milliseconds wait) {
  InputQueue& queue = *state_->queue;
  std::unique_lock<std::mutex> lock(queue.mutex);
  // The predicate is tested before waiting, so bytes queued between two calls are returned at
  // once, and a spurious wake-up does not end the wait early.
  queue.arrived.wait_for(lock, wait, [&] { return !queue.bytes.empty() || queue.ended; });
  // Bytes go before the end mark: if input ends with 5 bytes still queued, this call gives kData
  // with those 5 and the next gives kEnded.
  if (!queue.bytes.empty()) {
    bytes->append(queue.bytes);
    queue.bytes.clear();
    return Transfer::kData;
  }
  return queue.ended ? Transfer::kEnded : Transfer::kNothing;
}

bool WriteOutputNow(const std::string& bytes) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD count = 0;
    if (!WriteFile(output, bytes.data() + written, static_cast<DWORD>(bytes.size() - written),
                   &count, nullptr) ||
        count == 0) {
      // Also stops on a successful write of 0 bytes, which would otherwise repeat forever.
      return false;
    }
    written += count;
  }
  return true;
}

}  // namespace velmor::platform
