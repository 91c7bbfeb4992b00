// adapter_networks.h: the networks a board's adapter may take: those of the folder's
// configurations, those of the host's interfaces, and the next one that neither uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netadapter/host_interfaces.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// An IPv4 network as an address of it and its mask.
struct Ipv4Network {
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
};

// The network of a dotted address and mask; nothing when either is not dotted IPv4.
std::optional<Ipv4Network> ParseNetwork(const std::string& address, const std::string& mask);

// Whether two networks share an address: their addresses agree under the shorter mask.
bool NetworksOverlap(const Ipv4Network& a, const Ipv4Network& b);

// The dotted text of an address value.
std::string DottedIpv4(std::uint32_t value);

// "192.168.7.1/255.255.255.0".
std::string NetworkText(const Ipv4Network& network);

// Every configuration of the folder, from the name lists of the architectures, once each.
std::vector<std::string> ConfigurationNames(const config::CIni& ini);

// The network the start gives the adapter of the configuration name (AdapterAddressOfStart);
// nothing when its address or mask is not dotted IPv4.
std::optional<Ipv4Network> ConfigurationNetwork(const config::CIni& ini, const std::string& name);

// The first host interface whose network overlaps network, leaving out the adapter itself
// (by its connection name); nothing when none does.
std::optional<netadapter::HostInterface> OverlappingInterface(
    const std::vector<netadapter::HostInterface>& host, const std::string& adapter,
    const Ipv4Network& network);

// The host-side address (the network's first host address, ".1" of a /24) of the first network
// of that mask after the network of from_address that overlaps the network of no configuration
// of the folder, no host interface and none of taken. The search stays in the private block
// that holds from_address (10/8, 172.16/12, 192.168/16), going round to its start; outside
// those it runs to the end of the address space. Nothing when the texts are not dotted IPv4,
// the mask leaves no host address, or every network is used.
std::optional<std::string> NextFreeNetwork(const config::CIni& ini,
                                           const std::vector<netadapter::HostInterface>& host,
                                           const std::string& from_address, const std::string& mask,
                                           const std::vector<Ipv4Network>& taken = {});

}  // namespace velmor::launch
