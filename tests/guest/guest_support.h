// guest_support.h: what the tests of the example's real Linux guest share: whether this machine
// can boot it here, and the TAP devices of the test's namespace.
#pragma once

#include <string>
#include <vector>

namespace velmor::test {

// "" when this machine can boot the guest (root, /dev/net/tun, the guest's files in
// VELMOR_EXAMPLE_DIR, qemu-system-arm, ip) and this process has moved into a network
// namespace of its own; else what is missing.
std::string GuestUnavailableReason();

// Whether an executable named program is in a folder of PATH.
bool ProgramOnPath(const std::string& program);

// Every TAP device in the namespace, which holds only what the test made.
std::vector<std::string> TapDevices();

}  // namespace velmor::test
