// free_network.h: the next network that a new configuration's adapter can have to itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// A network in use on this host, and who uses it (a configuration's or an interface's name).
struct TakenNetwork {
  std::string address;
  std::string mask;
  std::string by;
};

// The networks a new configuration's adapter must not share: the adapter network of every
// configuration of the folder (its tap_ip and tap_mask, else [tap_default]'s "ip" and "mask"),
// then the address of every interface of the host (of the current network namespace).
std::vector<TakenNetwork> TakenNetworks(const config::CIni& ini);

// From the network of address/mask on, the next network of the same mask that overlaps none of
// taken; networks step by the mask's size, at least by 256 (the next /24 for a /24 mask), and
// stay inside the private range of address (10/8, 172.16/12, 192.168/16; else its /16), wrapping
// to its start, so a copy of 192.168.7.1/24 gets 192.168.8.1. The host side's address in it:
// its first (.1 of a /24). Nothing when address or mask is not dotted IPv4 (or the mask has
// gaps), or no network of the range is free.
std::optional<std::string> NextFreeNetwork(const std::string& address, const std::string& mask,
                                           const std::vector<TakenNetwork>& taken);

}  // namespace velmor::launch
