// adapter_holder.h: whether a running program holds a TAP adapter open, as an emulator does while
// it runs on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmor::platform {

// What holds the TAP adapter instance_id open now: the process id of the program, 0 when the
// platform shows that one does but not which; nothing when none does or it cannot be seen.
// Linux (the instance id is the interface name): a process of this network namespace with a
// /dev/net/tun descriptor attached to it (its fdinfo's "iff:"); processes that cannot be
// inspected (another user's) are left out. Windows: the adapter's device
// "\\.\Global\{id}.tap", which the driver lets one program open at a time, does not open now
// for a reason other than its absence (an open that works is closed at once).
std::optional<std::uint64_t> FindAdapterHolder(const std::string& instance_id);

}  // namespace velmor::platform
