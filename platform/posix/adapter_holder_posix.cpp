// adapter_holder_posix.cpp: a TAP device's holder found in /proc: a descriptor of /dev/net/tun
// whose fdinfo names the device.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <memory>

#include "platform/adapter_holder.h"

namespace velmor::platform {
namespace {

// Walks the numeric entries of /proc, keeps the processes in the caller's own network namespace
// and tests their descriptors one by one. A descriptor counts when its link reads as the tun
// device and its fdinfo carries the interface's line; the cheap link test comes first, so fdinfo
// is opened for tun descriptors only. The first match ends the walk, and the directory's name
// becomes the process id.
constexpr char kTunDevice[] = "/dev/net/tun";
constexpr char kInterfaceLine[] = "iff:\t";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

std::optional<ino_t> NetworkNamespace(const std::string& proc) {
  struct stat info;
  if (stat((proc + "/ns/net").c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

bool IsTunDescriptor(const std::string& link) {
  // The device path has 12 characters and readlink may fill 13, so a longer target such as
  // "/dev/net/tunX" yields 13 and fails the length test instead of being cut to a match.
  char target[sizeof kTunDevice + 1] = {};
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length == static_cast<ssize_t>(sizeof kTunDevice - 1) &&
         std::string(target, static_cast<std::size_t>(length)) == kTunDevice;
}

bool AttachedTo(const std::string& fdinfo, const std::string& name) {
  std::ifstream in(fdinfo);
  std::string line;
  while (std::getline(in, line)) {
    // The whole line must be equal, so a search for tap1 does not stop at tap10.
    if (line == kInterfaceLine + name) return true;
  }
  return false;
}

}  // namespace

std::optional<std::uint64_t> FindAdapterHolder(const std::string& instance_id) {
  const std::string& name = instance_id;
  if (name.empty()) return std::nullopt;
  // A device of the same name in another network namespace is another device.
  const std::optional<ino_t> own_namespace = NetworkNamespace("/proc/self");
  Dir processes(opendir("/proc"));
  if (!processes) return std::nullopt;
  while (dirent* process = readdir(processes.get())) {
    if (!IsNumber(process->d_name)) continue;
    const std::string proc = std::string("/proc/") + process->d_name;
    if (NetworkNamespace(proc) != own_namespace) continue;
    Dir descriptors(opendir((proc + "/fd").c_str()));
    // A process that has ended since readdir, or whose fd folder may not be read, is passed over
    // and the search goes on.
    if (!descriptors) continue;
    while (dirent* fd = readdir(descriptors.get())) {
      if (!IsNumber(fd->d_name)) continue;
      if (!IsTunDescriptor(proc + "/fd/" + fd->d_name)) continue;
      if (AttachedTo(proc + "/fdinfo/" + fd->d_name, name)) {
        return std::stoull(process->d_name);
      }
    }
  }
  return std::nullopt;
}

}  // namespace velmor::platform
