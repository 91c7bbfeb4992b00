// adapter_posix.cpp: the network adapters on Linux: TAP interfaces from sysfs, names and
// addresses through socket ioctls and getifaddrs. The instance id is the interface name.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include "platform/adapter.h"
#include "platform/posix/unique_fd.h"

namespace velmor::platform {
namespace {

// Addresses an interface by its name: queries and changes fill an ifreq through PrepareRequest and
// send it over a datagram socket opened for that call. TAP devices are found from attribute files
// in sysfs, while the full adapter list joins if_nameindex, the flags ioctl and getifaddrs. An
// interface can vanish between two of these steps, so the listings skip an entry whose lookup
// fails, and the functions that change something return without a report. Flags are read before
// they are written, because SIOCSIFFLAGS takes the whole set.
constexpr char kSysClassNet[] = "/sys/class/net";

// The socket that interface ioctls go through.
UniqueFd ControlSocket() { return UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

// An ifreq for name; false when the name cannot be an interface name at all.
bool PrepareRequest(const std::string& name, ifreq* request) {
  std::memset(request, 0, sizeof *request);
  // IFNAMSIZ is 16 with the terminator, so 15 characters is the longest name that fits; the memset
  // above supplies the zero after it.
  if (name.empty() || name.size() >= IFNAMSIZ) return false;
  std::memcpy(request->ifr_name, name.data(), name.size());
  return true;
}

std::optional<std::string> ReadSysfsValue(const std::string& interface_name,
                                          const char* attribute) {
  std::ifstream in(std::string(kSysClassNet) + "/" + interface_name + "/" + attribute);
  std::string value;
  if (!in || !std::getline(in, value)) return std::nullopt;
  return value;
}

// Serves both the address and the mask: ifr_addr and ifr_netmask lie in the same union of ifreq,
// so request_code alone decides which one the kernel sets. False when the name does not fit, text
// is not dotted IPv4 or the ioctl fails.
bool SetIpv4(int socket_fd, const std::string& name, unsigned long request_code,
             const std::string& text) {
  ifreq request;
  if (!PrepareRequest(name, &request)) return false;
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return false;
  std::memcpy(&request.ifr_addr, &address, sizeof address);
  return ioctl(socket_fd, request_code, &request) == 0;
}

std::string DottedText(const sockaddr* address) {
  // The initial text is the answer for a null or non-IPv4 address, as when an entry has no
  // netmask.
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (address != nullptr && address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  }
  return text;
}

// getifaddrs names an address by its label, which is the interface name or the name followed
// by ":" and an alias.
bool LabelBelongsTo(const char* label, const std::string& name) {
  std::size_t length = name.size();
  // For the name eth0, the labels eth0 and eth0:1 belong and eth01 does not. label[length] is read
  // only after the first length characters have matched, so it is at most the label's terminator.
  return std::strncmp(label, name.c_str(), length) == 0 &&
         (label[length] == '\0' || label[length] == ':');
}

}  // namespace

std::vector<std::string> ListTapInstanceIds() {
  // The index is stored as a number and comes first in the pair, so the sort puts interface 9
  // before 10; as text they would change places.
  std::vector<std::pair<unsigned long, std::string>> taps;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(kSysClassNet), closedir);
  if (!dir) return {};
  while (const dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Only tun and tap devices have tun_flags; qemu adds flags of its own, IFF_TAP stays.
    std::optional<std::string> flags = ReadSysfsValue(name, "tun_flags");
    // The attribute is hexadecimal text: 0x1002 has the IFF_TAP bit (0x0002) and stays, 0x1001 is
    // a tun device and is left out. Interfaces without the attribute fall out here too.
    if (!flags || (std::strtoul(flags->c_str(), nullptr, 16) & IFF_TAP) == 0) continue;
    std::optional<std::string> index = ReadSysfsValue(name, "ifindex");
    if (!index) continue;
    taps.emplace_back(std::strtoul(index->c_str(), nullptr, 10), name);
  }
  std::sort(taps.begin(), taps.end());
  std::vector<std::string> ids;
  for (auto& tap : taps) ids.push_back(std::move(tap.second));
  return ids;
}

std::optional<std::string> ReadConnectionName(const std::string& instance_id) {
  ifreq request;
  // The request is not sent here; PrepareRequest only rules out empty and overlong names before
  // the kernel is asked whether the interface exists.
  if (!PrepareRequest(instance_id, &request) || if_nametoindex(instance_id.c_str()) == 0) {
    return std::nullopt;
  }
  return instance_id;
}

void RenameConnections(const std::string& old_name, const std::string& new_name) {
  ifreq request;
  // The limit on new_name keeps the copy into ifr_newname, terminator included, within its 16
  // bytes.
  if (!PrepareRequest(old_name, &request) || new_name.size() >= IFNAMSIZ) return;
  UniqueFd control = ControlSocket();
  if (!control || ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return;
  // ifr_flags and ifr_newname share a union, so the rename request overwrites the flags; this copy
  // is what brings the interface back afterwards.
  const short flags = request.ifr_flags;
  // Older kernels refuse to rename an interface that is up.
  if (flags & IFF_UP) {
    request.ifr_flags = static_cast<short>(flags & ~IFF_UP);
    if (ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) return;
  }
  std::string current = old_name;
  PrepareRequest(old_name, &request);
  std::memcpy(request.ifr_newname, new_name.c_str(), new_name.size() + 1);
  if (ioctl(control.get(), SIOCSIFNAME, &request) == 0) current = new_name;
  // Runs after a failed rename as well. current then still holds the old name, so the interface
  // taken down above comes up again under whichever name it has.
  if (flags & IFF_UP) {
    PrepareRequest(current, &request);
    request.ifr_flags = flags;
    ioctl(control.get(), SIOCSIFFLAGS, &request);
  }
}

std::optional<std::vector<AdapterEntry>> ListAdapters() {
  std::unique_ptr<struct if_nameindex, void (*)(struct if_nameindex*)> interfaces(if_nameindex(),
                                                                                  if_freenameindex);
  ifaddrs* raw_addresses = nullptr;
  // getifaddrs is called only once the name list exists, and its result gets an owner right after
  // success, so the later returns free both lists.
  if (!interfaces || getifaddrs(&raw_addresses) != 0) return std::nullopt;
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> addresses(raw_addresses, freeifaddrs);
  UniqueFd control = ControlSocket();
  if (!control) return std::nullopt;

  std::vector<std::pair<unsigned, std::string>> by_index;
  // The array from if_nameindex ends with an entry whose index is 0, not with a null pointer.
  for (const struct if_nameindex* entry = interfaces.get(); entry->if_index != 0; ++entry) {
    by_index.emplace_back(entry->if_index, entry->if_name);
  }
  std::sort(by_index.begin(), by_index.end());

  std::vector<AdapterEntry> entries;
  for (const auto& [index, name] : by_index) {
    ifreq request;
    // An interface that has gone since the list was taken fails the flags query and is left out
    // like the loopback.
    if (!PrepareRequest(name, &request) || ioctl(control.get(), SIOCGIFFLAGS, &request) != 0 ||
        (request.ifr_flags & IFF_LOOPBACK)) {
      continue;
    }
    AdapterEntry adapter{name, "0.0.0.0", "0.0.0.0"};
    for (const ifaddrs* address = addresses.get(); address != nullptr;
         address = address->ifa_next) {
      if (address->ifa_addr == nullptr || address->ifa_addr->sa_family != AF_INET ||
          !LabelBelongsTo(address->ifa_name, name)) {
        continue;
      }
      adapter.address = DottedText(address->ifa_addr);
      adapter.mask = DottedText(address->ifa_netmask);
      // The first IPv4 address in getifaddrs' order stands for the adapter; further addresses and
      // aliases are not looked at.
      break;
    }
    entries.push_back(std::move(adapter));
  }
  return entries;
}

bool ChangeAdapterAddress(const std::string& instance_id, const std::string& address,
                          const std::string& mask, const std::function<void()>&,
                          const std::function<bool()>&) {
  UniqueFd control = ControlSocket();
  if (!control) return false;
  // A new address gets its class's mask from the kernel, so the mask must come second.
  return SetIpv4(control.get(), instance_id, SIOCSIFADDR, address) &&
         SetIpv4(control.get(), instance_id, SIOCSIFNETMASK, mask);
}

void WriteInterfaceAddress(const std::string&, const std::string&, const std::string&) {}

std::string MakeOwnedTapAdapter(const std::string& name, const std::string& user) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return "there is no user named '" + user + "'";
  }
  ifreq request;
  if (!PrepareRequest(name, &request)) return "'" + name + "' cannot be an adapter name";
  request.ifr_flags = static_cast<short>(IFF_TAP | IFF_NO_PI);
  UniqueFd tun(open("/dev/net/tun", O_RDWR | O_CLOEXEC));
  if (!tun) return std::string("/dev/net/tun does not open: ") + std::strerror(errno);
  if (ioctl(tun.get(), TUNSETIFF, &request) != 0) {
    return "the TAP adapter '" + name + "' cannot be made or opened: " + std::strerror(errno);
  }
  // Owner and group let the user's emulator open the adapter without CAP_NET_ADMIN; persist
  // keeps it when this descriptor closes.
  if (ioctl(tun.get(), TUNSETOWNER, static_cast<unsigned long>(found->pw_uid)) != 0 ||
      ioctl(tun.get(), TUNSETGROUP, static_cast<unsigned long>(found->pw_gid)) != 0 ||
      ioctl(tun.get(), TUNSETPERSIST, 1) != 0) {
    return "the TAP adapter '" + name + "' cannot be given to '" + user +
           "': " + std::strerror(errno);
  }
  return std::string();
}

bool AdapterIsNotTheUsers(const std::string& name, const std::string& user) {
  const std::string device = "/sys/class/net/" + name;
  if (name.empty() || name.find('/') != std::string::npos || access(device.c_str(), F_OK) != 0) {
    return false;
  }
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return true;
  }
  std::ifstream owner(device + "/owner");
  long id = -1;
  return !(owner >> id) || id != static_cast<long>(found->pw_uid);
}

bool InstallToolMakesAdapters() { return false; }

bool EmulatorRunsAdapterScripts() { return true; }

bool BringAdapterUp(const std::string& instance_id) {
  ifreq request;
  if (!PrepareRequest(instance_id, &request)) return false;
  UniqueFd control = ControlSocket();
  if (!control || ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return false;
  if (request.ifr_flags & IFF_UP) return true;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  return ioctl(control.get(), SIOCSIFFLAGS, &request) == 0;
}

bool IsAdapterUp(const std::string& instance_id) {
  ifreq request;
  if (!PrepareRequest(instance_id, &request)) return false;
  UniqueFd control = ControlSocket();
  return control && ioctl(control.get(), SIOCGIFFLAGS, &request) == 0 &&
         (request.ifr_flags & IFF_UP) != 0;
}

}  // namespace velmor::platform
