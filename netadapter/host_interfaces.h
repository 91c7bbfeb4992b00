// host_interfaces.h: the host's network interfaces with their IPv4 networks, TAP or not.
#pragma once

#include <string>
#include <vector>

namespace velmor::netadapter {

// An interface of the host with an IPv4 address: its connection name ("" when it has none
// that reads), its instance id, and its first address and mask, dotted.
struct HostInterface {
  std::string name;
  std::string instance_id;
  std::string address;
  std::string mask;
};

// Every adapter of the platform's list that has an IPv4 address (loopback left out), in the
// platform's order; nothing when the list is unavailable.
std::vector<HostInterface> ListHostInterfaces();

}  // namespace velmor::netadapter
