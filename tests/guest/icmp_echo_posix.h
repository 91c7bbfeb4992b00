// icmp_echo_posix.h: one ICMP echo exchange with a host, sent out through a named interface,
// so a test can tell that a guest answers on the TAP device it was given (no ping program).
#pragma once

#include <string>

namespace velmor::test {

// Sends ICMP echo requests to address (dotted) out of interface, one a second, until a reply
// from that address comes back or attempts run out. Returns "" on a reply, else what failed.
// Needs root (a raw socket).
std::string PingThrough(const std::string& interface, const std::string& address, int attempts);

}  // namespace velmor::test
