// tcp_connection_win32.cpp: the TCP connection on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <utility>

#include "platform/tcp_connection.h"
#include "platform/win32/system_message.h"

namespace velmor::platform {
namespace {

// Opens an IPv4 TCP connection with a bounded wait, then sends, receives and half-closes on it
// with blocking Winsock calls. ConnectTcp starts Winsock, checks the address and hands the new
// socket to a TcpConnection, which owns it from then on and closes it when destroyed. The transfer
// functions only borrow the handle through Sock. ConnectTcp reports a failure as text in error,
// SendAll as false and ReceiveSome as -1.
SOCKET Sock(const TcpConnection& connection) { return static_cast<SOCKET>(connection.handle()); }

// Winsock must be started once in the process before the first socket.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Winsock's codes are system error codes.
std::string ErrorText(int code) { return SystemMessage(static_cast<DWORD>(code)); }

}  // namespace

// The source is left at kNone, so its destructor closes nothing and the socket keeps a single
// owner.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    // The socket held so far is closed before its handle is overwritten, as nothing else would
    // close it.
    if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
}

TcpConnection ConnectTcp(const std::string& address, std::uint16_t port,
                         std::chrono::milliseconds timeout, std::string& error) {
  StartWinsock();
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  if (InetPtonA(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    error = "'" + address + "' is no IPv4 address";
    return TcpConnection();
  }
  const SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) {
    error = ErrorText(WSAGetLastError());
    return TcpConnection();
  }
  // From here the connection owns the socket, so the early returns below close it through the
  // destructor.
  TcpConnection connection(static_cast<std::intptr_t>(sock));
  // In non-blocking mode connect returns at once, and the select below can limit the wait to
  // timeout.
  u_long nonblocking = 1;
  ioctlsocket(sock, FIONBIO, &nonblocking);
  if (connect(sock, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    const int code = WSAGetLastError();
    // WSAEWOULDBLOCK means the connect is under way; any other code is final.
    if (code != WSAEWOULDBLOCK) {
      error = ErrorText(code);
      return TcpConnection();
    }
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock, &writable);
    // Winsock reports a failed connect in the except set, not the writable one, so both are
    // watched.
    FD_SET(sock, &failed);
    timeval limit{};
    // Whole seconds and the rest in microseconds: 1500 ms gives 1 and 500000.
    limit.tv_sec = static_cast<long>(timeout.count() / 1000);
    limit.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    const int ready = select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0) {
      error = "no answer within " + std::to_string(timeout.count()) + " ms";
      return TcpConnection();
    }
    int so_error = 0;
    int size = sizeof so_error;
    getsockopt(sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &size);
    if (ready < 0 || FD_ISSET(sock, &failed) || so_error != 0) {
      error = ErrorText(so_error != 0 ? so_error : WSAGetLastError());
      return TcpConnection();
    }
  }
  // Back to blocking mode, or later send and recv calls would fail with WSAEWOULDBLOCK instead of
  // waiting.
  nonblocking = 0;
  ioctlsocket(sock, FIONBIO, &nonblocking);
  BOOL one = TRUE;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return connection;
}

bool SendAll(const TcpConnection& connection, const char* data, std::size_t size) {
  while (size > 0) {
    // send takes an int length, so larger data goes out in pieces of at most 1 GiB.
    const int piece = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    const int sent = send(Sock(connection), data, piece, 0);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

long ReceiveSome(const TcpConnection& connection, char* buffer, std::size_t size) {
  const int piece = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  const int got = recv(Sock(connection), buffer, piece, 0);
  // 0 means the peer has ended its sending; it is passed on as distinct from -1.
  return got < 0 ? -1 : static_cast<long>(got);
}

int WaitToReceive(const TcpConnection& connection, std::chrono::milliseconds timeout) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Sock(connection), &readable);
  timeval wait{};
  wait.tv_sec = static_cast<long>(timeout.count() / 1000);
  wait.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
  const int ready = select(0, &readable, nullptr, nullptr, &wait);
  return ready == SOCKET_ERROR ? -1 : ready == 0 ? 0 : 1;
}

void SetReceiveTimeout(const TcpConnection& connection, std::chrono::milliseconds timeout) {
  // Winsock takes this timeout as a DWORD of milliseconds, where 0 means no limit.
  const DWORD value = static_cast<DWORD>(timeout.count());
  setsockopt(Sock(connection), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
             sizeof value);
}

void EndSending(const TcpConnection& connection) { shutdown(Sock(connection), SD_SEND); }

}  // namespace velmor::platform
