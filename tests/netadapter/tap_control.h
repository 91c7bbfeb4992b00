// tap_control.h: making, changing and removing Linux network devices for the adapter tests, in
// the test program itself (Linux build) or in the native helper that the Windows tests start.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmor::test::tap {

// Each operation returns "" when it worked, else what went wrong.

// "" when this process may make TAP devices (root and /dev/net/tun).
std::string CheckAvailable();

// Moves this process into a network namespace of its own, with a sysfs that shows it, so the
// tests see only their own devices and cannot touch the machine's. Done once per process.
std::string EnterPrivateNetwork();

// A persistent device: TAP, or TUN (which the adapter code must not count as TAP).
std::string CreateDevice(const std::string& name, bool tap);
std::string DeleteDevice(const std::string& name);
// An Ethernet-like pair that is neither TAP nor TUN (netlink, as "ip link add type veth" does);
// removing either end removes both.
std::string CreateVethPair(const std::string& name, const std::string& peer);
std::string DeleteLink(const std::string& name);

// Replaces the first address (SIOCSIFADDR, then the mask).
std::string SetAddress(const std::string& name, const std::string& address, int prefix_length);
// Adds an address beside the others (netlink), as "ip addr add" does.
std::string AddAddress(const std::string& name, const std::string& address, int prefix_length);
std::string SetLinkUp(const std::string& name, bool up);

// 0 when there is no such device.
unsigned IndexOf(const std::string& name);
// "" when there is no such device.
std::string NameOf(unsigned index);
bool IsUp(const std::string& name);
// The device's IPv4 addresses and masks, dotted, in the order getifaddrs gives them.
std::vector<std::pair<std::string, std::string>> Addresses(const std::string& name);

// The dotted mask of a prefix length.
std::string MaskOf(int prefix_length);

}  // namespace velmor::test::tap
