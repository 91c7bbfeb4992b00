// tcp_connection_posix.cpp: the TCP connection on BSD sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/tcp_connection.h"

namespace velmor::platform {
namespace {

// Opens IPv4 connections with a limited wait for the answer and moves bytes over them. A
// TcpConnection holds the socket descriptor in its handle and closes it when destroyed or
// overwritten. ConnectTcp keeps the socket non-blocking just for the connect and hands it back
// blocking, so SendAll and ReceiveSome wait in the kernel. EndSending shuts the sending side
// alone, so the peer's remaining data can still be received.
int Fd(const TcpConnection& connection) { return static_cast<int>(connection.handle()); }

}  // namespace

// The source is left at kNone, so its destructor does not close the descriptor that moved here.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (handle_ != kNone) close(static_cast<int>(handle_));
}

TcpConnection ConnectTcp(const std::string& address, std::uint16_t port,
                         std::chrono::milliseconds timeout, std::string& error) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  // inet_pton takes dotted numbers and looks up no names, so "localhost" ends here with an error.
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    error = "'" + address + "' is no IPv4 address";
    return TcpConnection();
  }
  TcpConnection connection(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!connection) {
    error = std::strerror(errno);
    return TcpConnection();
  }
  const int fd = Fd(connection);
  int result = connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where);
  // A non-blocking connect usually reports EINPROGRESS; the socket then turns writable on success
  // and failure alike, so SO_ERROR has to tell which it was.
  if (result != 0 && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    while ((ready = poll(&waiting, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
      error = "no answer within " + std::to_string(timeout.count()) + " ms";
      return TcpConnection();
    }
    int code = 0;
    socklen_t size = sizeof code;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size);
    // Put into errno so that the branch below words an immediate and a delayed failure the same
    // way.
    errno = code;
    result = code == 0 ? 0 : -1;
  }
  if (result != 0) {
    error = std::strerror(errno);
    return TcpConnection();
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return connection;
}

bool SendAll(const TcpConnection& connection, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE could
    // end the host. send may take only part of the data, hence the loop.
    const ssize_t sent = send(Fd(connection), data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

long ReceiveSome(const TcpConnection& connection, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = recv(Fd(connection), buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 means the peer has finished sending; an elapsed receive timeout comes back as -1, like
    // other errors.
    return got < 0 ? -1 : static_cast<long>(got);
  }
}

int WaitToReceive(const TcpConnection& connection, std::chrono::milliseconds timeout) {
  pollfd waiting{Fd(connection), POLLIN, 0};
  int ready;
  while ((ready = poll(&waiting, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
  }
  return ready < 0 ? -1 : ready == 0 ? 0 : 1;
}

void SetReceiveTimeout(const TcpConnection& connection, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // 1500 ms becomes 1 s and 500000 us. Zero in both fields means waiting without limit.
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(Fd(connection), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

void EndSending(const TcpConnection& connection) { shutdown(Fd(connection), SHUT_WR); }

}  // namespace velmor::platform
