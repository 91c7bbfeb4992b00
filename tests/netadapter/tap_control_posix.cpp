// tap_control_posix.cpp: Linux devices for the tests through /dev/net/tun, socket ioctls and
// netlink; no shell and no "ip" program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/netadapter/tap_control.h"

namespace velmor::test::tap {
namespace {

// Makes and changes network devices through three kernel interfaces: /dev/net/tun for TAP and TUN
// devices, ioctls on a short-lived datagram socket for the first address and the up flag, and
// rtnetlink messages for veth pairs, link removal and further addresses. Fd owns the descriptor a
// call opens and closes it on every return path, so calls share none. Errors travel as text, empty
// on success. EnterPrivateNetwork has to run before devices are made if they are to stay out of
// the machine's own network.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    // A failed open leaves -1 here, which must not be closed; 0 is a valid descriptor.
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Reads errno, so it must be called before another system call can change it. In a return
// statement the text is built before the Fd destructors run close.
std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Clears the whole request, so it has to come before any other field is set. A name may have at
// most IFNAMSIZ - 1 = 15 bytes, which leaves a NUL from the memset behind it; longer ones are
// refused, not cut.
bool FillName(const std::string& name, ifreq* request) {
  std::memset(request, 0, sizeof *request);
  if (name.empty() || name.size() >= IFNAMSIZ) return false;
  std::memcpy(request->ifr_name, name.data(), name.size());
  return true;
}

// TUNSETIFF attaches to the named device, or creates it when there is none. Without persistence a
// device vanishes when its last descriptor closes, so persist = true lets it outlive this call and
// persist = false makes the closing of tun remove it.
std::string SetTunDevice(const std::string& name, short kind, bool persist) {
  Fd tun(open("/dev/net/tun", O_RDWR | O_CLOEXEC));
  if (!tun) return Failure("open /dev/net/tun");
  ifreq request;
  if (!FillName(name, &request)) return "bad device name " + name;
  request.ifr_flags = static_cast<short>(kind | IFF_NO_PI);
  if (ioctl(tun.get(), TUNSETIFF, &request) != 0) return Failure("TUNSETIFF " + name);
  if (ioctl(tun.get(), TUNSETPERSIST, persist ? 1 : 0) != 0) return Failure("TUNSETPERSIST");
  return "";
}

std::string SetIpv4(const std::string& name, unsigned long code, const std::string& text) {
  Fd control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!control) return Failure("socket");
  ifreq request;
  if (!FillName(name, &request)) return "bad device name " + name;
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return "bad address " + text;
  // ifr_addr and ifr_netmask share one union, so this copy serves both SIOCSIFADDR and
  // SIOCSIFNETMASK.
  std::memcpy(&request.ifr_addr, &address, sizeof address);
  if (ioctl(control.get(), code, &request) != 0) return Failure("address ioctl on " + name);
  return "";
}

// Gives "" for a null pointer or another address family; getifaddrs may leave a netmask null.
std::string Dotted(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = "";
  if (address != nullptr && address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  }
  return text;
}

// Appends an attribute of type with size bytes of data (none when data is null) at the end of
// the message, and returns it, so that nested attributes can follow and close it later.
rtattr* AppendAttribute(nlmsghdr* message, std::size_t room, unsigned short type, const void* data,
                        std::size_t size) {
  const std::size_t at = NLMSG_ALIGN(message->nlmsg_len);
  // RTA_SPACE counts the attribute's header and padding too. When the room is short, the message
  // stays unchanged.
  if (at + RTA_SPACE(size) > room) return nullptr;
  rtattr* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(message) + at);
  attribute->rta_type = type;
  // rta_len leaves out the padding, while nlmsg_len includes it: the 5 bytes of "veth" with its
  // NUL give rta_len 9, and the message grows by 12.
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  if (data != nullptr) std::memcpy(RTA_DATA(attribute), data, size);
  message->nlmsg_len = static_cast<unsigned>(at + RTA_ALIGN(attribute->rta_len));
  return attribute;
}

// Ends a nested attribute opened with AppendAttribute(..., nullptr, 0).
void CloseNest(nlmsghdr* message, rtattr* nest) {
  // The length runs from the nest's own header to the present end of the message, so a nest must
  // be closed after its last child and before anything that does not belong to it.
  nest->rta_len = static_cast<unsigned short>(reinterpret_cast<char*>(message) +
                                              message->nlmsg_len - reinterpret_cast<char*>(nest));
}

// Sends one request and reads its acknowledgement.
std::string Exchange(const nlmsghdr* message, const char* what) {
  Fd netlink(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!netlink) return Failure("netlink socket");
  // A netlink socket without a destination sends to the kernel.
  if (send(netlink.get(), message, message->nlmsg_len, 0) < 0) return Failure("send");
  char reply[1024];
  const ssize_t length = recv(netlink.get(), reply, sizeof reply, 0);
  if (length < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return Failure("recv");
  const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(reply);
  // An acknowledgement is an NLMSG_ERROR message with error 0. The request must carry NLM_F_ACK,
  // else a success would bring no reply and recv would wait.
  if (header->nlmsg_type != NLMSG_ERROR) return "unexpected netlink reply";
  const int code = reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
  if (code != 0) {
    // The kernel reports a negated errno, such as -EEXIST for a name in use; Failure needs the
    // positive one.
    errno = -code;
    return Failure(what);
  }
  return "";
}

}  // namespace

std::string CheckAvailable() {
  if (geteuid() != 0) return "not root";
  // Opening makes no device before TUNSETIFF, so the check leaves nothing behind.
  Fd tun(open("/dev/net/tun", O_RDWR | O_CLOEXEC));
  if (!tun) return Failure("/dev/net/tun");
  return "";
}

std::string EnterPrivateNetwork() {
  // The static keeps the first result, also a failure, for later calls; a second unshare would
  // lead to yet another empty network without the devices made so far. unshare moves the calling
  // thread, so threads started earlier stay in the old network.
  static const std::string result = [] {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return Failure("unshare");
    // The new mount namespace must not pass the sysfs mount back to the machine's.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return Failure("private mounts");
    }
    // A sysfs shows the network devices of the namespace that mounted it.
    if (mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      return Failure("mount sysfs");
    }
    return std::string();
  }();
  return result;
}

std::string CreateDevice(const std::string& name, bool tap) {
  return SetTunDevice(name, tap ? IFF_TAP : IFF_TUN, true);
}

// Tries TAP first, then TUN; if both fail, the TUN attempt's error is returned. A name without a
// device is created and dropped again, which counts as success.
std::string DeleteDevice(const std::string& name) {
  // Attaching needs the device's own kind.
  std::string error = SetTunDevice(name, IFF_TAP, false);
  if (!error.empty()) error = SetTunDevice(name, IFF_TUN, false);
  return error;
}

std::string CreateVethPair(const std::string& name, const std::string& peer) {
  // FillName is not used here, so the length rule is applied by hand. It also bounds the request:
  // with two 15-byte names it takes 112 of the 512 bytes, so each append finds room.
  if (name.empty() || name.size() >= IFNAMSIZ || peer.empty() || peer.size() >= IFNAMSIZ) {
    return "bad device name " + name + " / " + peer;
  }
  alignas(nlmsghdr) char buffer[512];
  std::memset(buffer, 0, sizeof buffer);
  nlmsghdr* message = reinterpret_cast<nlmsghdr*>(buffer);
  message->nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  message->nlmsg_type = RTM_NEWLINK;
  // NLM_F_EXCL makes the kernel refuse a name in use instead of changing that device.
  message->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
  message->nlmsg_seq = 1;
  reinterpret_cast<ifinfomsg*>(NLMSG_DATA(message))->ifi_family = AF_UNSPEC;
  AppendAttribute(message, sizeof buffer, IFLA_IFNAME, name.c_str(), name.size() + 1);
  rtattr* link_info = AppendAttribute(message, sizeof buffer, IFLA_LINKINFO, nullptr, 0);
  AppendAttribute(message, sizeof buffer, IFLA_INFO_KIND, "veth", 5);
  rtattr* info_data = AppendAttribute(message, sizeof buffer, IFLA_INFO_DATA, nullptr, 0);
  // The peer: its own interface message, then its name.
  rtattr* peer_info =
      AppendAttribute(message, sizeof buffer, VETH_INFO_PEER, nullptr, sizeof(ifinfomsg));
  if (peer_info == nullptr) return "netlink request too large";
  std::memset(RTA_DATA(peer_info), 0, sizeof(ifinfomsg));
  // Appended while peer_info is open, so this name belongs to the peer and not to the first
  // device.
  AppendAttribute(message, sizeof buffer, IFLA_IFNAME, peer.c_str(), peer.size() + 1);
  // Nothing is appended between these three calls, so all three nests end at the same byte.
  CloseNest(message, peer_info);
  CloseNest(message, info_data);
  CloseNest(message, link_info);
  return Exchange(message, "RTM_NEWLINK veth");
}

std::string DeleteLink(const std::string& name) {
  // The request names the device by index; 0 is no valid index and stands for a failed lookup.
  const unsigned index = IndexOf(name);
  if (index == 0) return "no device " + name;
  alignas(nlmsghdr) char buffer[128];
  std::memset(buffer, 0, sizeof buffer);
  nlmsghdr* message = reinterpret_cast<nlmsghdr*>(buffer);
  message->nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  message->nlmsg_type = RTM_DELLINK;
  message->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  message->nlmsg_seq = 1;
  ifinfomsg* info = reinterpret_cast<ifinfomsg*>(NLMSG_DATA(message));
  info->ifi_family = AF_UNSPEC;
  info->ifi_index = static_cast<int>(index);
  return Exchange(message, "RTM_DELLINK");
}

std::string SetAddress(const std::string& name, const std::string& address, int prefix_length) {
  // The address goes first: setting it brings a default mask that would replace one set earlier,
  // and the mask ioctl needs an address to work on.
  std::string error = SetIpv4(name, SIOCSIFADDR, address);
  if (error.empty()) error = SetIpv4(name, SIOCSIFNETMASK, MaskOf(prefix_length));
  return error;
}

std::string AddAddress(const std::string& name, const std::string& address, int prefix_length) {
  const unsigned index = IndexOf(name);
  if (index == 0) return "no device " + name;
  in_addr value;
  if (inet_pton(AF_INET, address.c_str(), &value) != 1) return "bad address " + address;

  struct {
    nlmsghdr header;
    ifaddrmsg message;
    char attributes[64];
  } request;
  std::memset(&request, 0, sizeof request);
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  request.header.nlmsg_type = RTM_NEWADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
  request.header.nlmsg_seq = 1;
  request.message.ifa_family = AF_INET;
  request.message.ifa_prefixlen = static_cast<unsigned char>(prefix_length);
  request.message.ifa_scope = RT_SCOPE_UNIVERSE;
  request.message.ifa_index = index;
  // IFA_LOCAL is the device's own address and IFA_ADDRESS the one at the other end; without a
  // separate peer both are the same. Each attribute takes 8 bytes, so the message grows from 24 to
  // 32 and then 40.
  for (unsigned short type : {IFA_LOCAL, IFA_ADDRESS}) {
    rtattr* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request.header) +
                                                  NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = RTA_LENGTH(sizeof value);
    std::memcpy(RTA_DATA(attribute), &value, sizeof value);
    request.header.nlmsg_len =
        NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
  }

  Fd netlink(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!netlink) return Failure("netlink socket");
  if (send(netlink.get(), &request, request.header.nlmsg_len, 0) < 0) return Failure("send");
  char reply[512];
  const ssize_t length = recv(netlink.get(), reply, sizeof reply, 0);
  if (length < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return Failure("recv");
  const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(reply);
  if (header->nlmsg_type != NLMSG_ERROR) return "unexpected netlink reply";
  const int code = reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
  if (code != 0) {
    errno = -code;
    return Failure("RTM_NEWADDR");
  }
  return "";
}

std::string SetLinkUp(const std::string& name, bool up) {
  Fd control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!control) return Failure("socket");
  ifreq request;
  if (!FillName(name, &request)) return "bad device name " + name;
  // SIOCSIFFLAGS sets the whole flag word, so the present flags are read first and IFF_UP alone is
  // changed.
  if (ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return Failure("SIOCGIFFLAGS");
  request.ifr_flags =
      static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
  if (ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) return Failure("SIOCSIFFLAGS");
  return "";
}

unsigned IndexOf(const std::string& name) { return if_nametoindex(name.c_str()); }

std::string NameOf(unsigned index) {
  char name[IF_NAMESIZE] = "";
  return if_indextoname(index, name) != nullptr ? name : "";
}

bool IsUp(const std::string& name) {
  Fd control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request;
  // The order matters: FillName initialises the request before the ioctl reads it. A missing
  // device or a failed call gives false, just as a device that is down does.
  return control && FillName(name, &request) && ioctl(control.get(), SIOCGIFFLAGS, &request) == 0 &&
         (request.ifr_flags & IFF_UP);
}

std::vector<std::pair<std::string, std::string>> Addresses(const std::string& name) {
  std::vector<std::pair<std::string, std::string>> result;
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return result;
  // Frees the whole list on return, also when adding to result throws; the texts are copied out
  // before that.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(raw, freeifaddrs);
  for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
    // The list has an entry for each address, so a device with two IPv4 addresses gives two pairs;
    // entries without an address or of another family are passed over.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (name != entry->ifa_name) continue;
    result.emplace_back(Dotted(entry->ifa_addr), Dotted(entry->ifa_netmask));
  }
  return result;
}

std::string MaskOf(int prefix_length) {
  // Shifting 32 bits by 32 is undefined, so lengths of 0 or less are handled apart, and those
  // above 32 count as 32. For 24 the shift is 8, giving 0xFFFFFF00, which is 255.255.255.0.
  const std::uint32_t mask =
      prefix_length <= 0 ? 0
                         : ~std::uint32_t{0} << (32 - (prefix_length > 32 ? 32 : prefix_length));
  in_addr value;
  value.s_addr = htonl(mask);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

}  // namespace velmor::test::tap
