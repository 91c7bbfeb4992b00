// emulator_standin_posix.cpp: a process that only waits; SIGTERM ends it as it ends QEMU. Its
// serial line: a local or TCP listening socket served by a thread.
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netdb.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "tests/tool/emulator_standin.h"

namespace velmor::test {

namespace {

// What QEMU's telnet server sends a new client first: WILL ECHO, WILL SUPPRESS-GO-AHEAD and a
// subnegotiation, all of which the client must keep off the screen.
const char kTelnetGreeting[] = "\xff\xfb\x01\xff\xfb\x03\xff\xfa\x18\x01\xff\xf0";

int Listen(const StandInSerial& serial) {
  if (!serial.path.empty()) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, serial.path.c_str(), sizeof address.sun_path - 1);
    unlink(serial.path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(serial.host.empty() ? nullptr : serial.host.c_str(), serial.port.c_str(), &hints,
                  &found) != 0) {
    return -1;
  }
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool ok = bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, 1) == 0;
  freeaddrinfo(found);
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void ShowUntilClosed(const std::string&, bool stubborn, std::chrono::seconds limit) {
  if (stubborn) signal(SIGTERM, SIG_IGN);
  std::this_thread::sleep_for(limit);
}

bool ServeSerial(const StandInSerial& serial,
                 std::function<void(const std::string&, const SendToClient&)> on_line) {
  signal(SIGPIPE, SIG_IGN);
  const int listener = Listen(serial);
  if (listener < 0) return false;
  std::thread([listener, serial, on_line] {
    for (;;) {
      const int client = accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      if (serial.telnet) send(client, kTelnetGreeting, sizeof kTelnetGreeting - 1, 0);
      std::string line;
      char c;
      while (recv(client, &c, 1, 0) == 1) {
        if (c == '\r') continue;
        if (c != '\n') {
          line += c;
          continue;
        }
        on_line(line, [client](const std::string& answer) {
          send(client, answer.data(), answer.size(), 0);
        });
        line.clear();
      }
      close(client);
    }
  }).detach();
  return true;
}

std::string AttachTap(const std::string& ifname) {
  if (ifname.empty() || ifname.size() >= IFNAMSIZ) return "no adapter name";
  // Kept open until the process ends, as QEMU keeps its adapter.
  const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ifreq request;
  std::memset(&request, 0, sizeof request);
  request.ifr_flags = static_cast<short>(IFF_TAP | IFF_NO_PI);
  std::memcpy(request.ifr_name, ifname.data(), ifname.size());
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    const std::string why = std::strerror(errno);
    close(fd);
    return why;
  }
  return std::string();
}

}  // namespace velmor::test
