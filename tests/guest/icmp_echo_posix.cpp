// icmp_echo_posix.cpp: echo requests over a raw ICMP socket bound to one interface.
#include "tests/guest/icmp_echo_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace velmor::test {
namespace {

// Sends echo requests through a raw ICMP socket and waits up to a second for the answer to each.
// PingThrough builds the packet, Checksum fills in its sum, and IsReply picks our reply out of the
// other ICMP packets that the socket receives. This class closes the descriptor on each way out.
// Id and sequence stay in host order in variables and are converted where they enter or leave a
// packet.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Adds the bytes as big-endian 16-bit words, folds the carries back in and inverts. For 08 00 FF
// FF the sum is 0x107FF, folded 0x0800, and the result 0xF7FF. The value is in host order, so the
// caller applies htons.
std::uint16_t Checksum(const unsigned char* bytes, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (size % 2 != 0) sum += bytes[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// True when packet (IP header included, as raw sockets deliver it) is the reply to our request.
bool IsReply(const unsigned char* packet, std::size_t size, in_addr from, std::uint16_t id,
             std::uint16_t sequence) {
  if (size < sizeof(iphdr)) return false;
  const auto* ip = reinterpret_cast<const iphdr*>(packet);
  // ihl counts 32-bit words: 5 means 20 bytes, and IP options make it larger. The ICMP header must
  // be found from it and not from sizeof(iphdr).
  const std::size_t header = static_cast<std::size_t>(ip->ihl) * 4;
  if (ip->saddr != from.s_addr || size < header + sizeof(icmphdr)) return false;
  icmphdr icmp;
  // Copied out because the bytes in the buffer need not be aligned for an icmphdr.
  std::memcpy(&icmp, packet + header, sizeof icmp);
  return icmp.type == ICMP_ECHOREPLY && ntohs(icmp.un.echo.id) == id &&
         ntohs(icmp.un.echo.sequence) == sequence;
}

}  // namespace

std::string PingThrough(const std::string& interface, const std::string& address, int attempts) {
  sockaddr_in target;
  std::memset(&target, 0, sizeof target);
  target.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return "bad address " + address;
  Socket raw(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (raw.get() < 0) return Failure("raw ICMP socket");
  // Without the binding the routing table would choose the way out, and a reply would not prove
  // that this interface works.
  if (setsockopt(raw.get(), SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                 static_cast<socklen_t>(interface.size())) != 0) {
    return Failure("binding to " + interface);
  }
  // The field has 16 bits, so a pid of 70000 becomes 4464. IsReply compares with the same
  // shortened value.
  const std::uint16_t id = static_cast<std::uint16_t>(getpid());
  std::string last = "no reply";
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    const auto sequence = static_cast<std::uint16_t>(attempt);
    unsigned char request[sizeof(icmphdr) + 16] = {};
    icmphdr header;
    std::memset(&header, 0, sizeof header);
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(id);
    header.un.echo.sequence = htons(sequence);
    std::memcpy(request, &header, sizeof header);
    std::memcpy(request + sizeof header, "velmor echo test", 16);
    // The sum is taken while the checksum field is still zero, over header and text together, 24
    // bytes; the header is then copied again to carry it.
    header.checksum = htons(Checksum(request, sizeof request));
    std::memcpy(request, &header, sizeof header);
    if (sendto(raw.get(), request, sizeof request, 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target) < 0) {
      // No route or neighbour yet: counts as a lost request.
      last = Failure("sendto");
    }
    // The second is waited out even when sendto failed, which gives a device that is still coming
    // up time before the next attempt.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd watch = {raw.get(), POLLIN, 0};
      const int ready = poll(&watch, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      unsigned char packet[1500];
      const ssize_t got = recv(raw.get(), packet, sizeof packet, 0);
      // A packet that is not our reply does not end the attempt; the loop goes on with the time
      // left. A late answer to an earlier sequence number is passed over too.
      if (got > 0 &&
          IsReply(packet, static_cast<std::size_t>(got), target.sin_addr, id, sequence)) {
        return "";
      }
    }
  }
  return last + " after " + std::to_string(attempts) + " echo requests to " + address + " on " +
         interface;
}

}  // namespace velmor::test
