// adapter_holder.h: which running program holds a TAP adapter open, as an emulator does while
// it runs on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmor::platform {

// The process id of a program that holds the TAP adapter name open now; nothing when none does
// or it cannot be seen. Linux: a process of this network namespace with a /dev/net/tun
// descriptor attached to name (its fdinfo's "iff:"); processes that cannot be inspected
// (another user's) are left out. Windows: nothing (not seen).
std::optional<std::uint64_t> FindAdapterHolder(const std::string& name);

}  // namespace velmor::platform
