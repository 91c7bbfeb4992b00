// adapter_networks.cpp: network arithmetic over the configurations and the host's interfaces.
#include "launch/adapter_networks.h"

#include <algorithm>

#include "config/catalog_sections.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/start_decisions.h"
#include "netadapter/adapter_address.h"

namespace velmor::launch {
namespace {

// The private address blocks in which a search for a free network stays.
constexpr Ipv4Network kPrivateBlocks[] = {
    {0x0A000000u, 0xFF000000u},  // 10.0.0.0/8
    {0xAC100000u, 0xFFF00000u},  // 172.16.0.0/12
    {0xC0A80000u, 0xFFFF0000u},  // 192.168.0.0/16
};

bool ContiguousMask(std::uint32_t mask) { return (~mask & (~mask + 1)) == 0; }

}  // namespace

std::optional<Ipv4Network> ParseNetwork(const std::string& address, const std::string& mask) {
  const std::optional<std::uint32_t> a = netadapter::ParseDottedIpv4(address);
  const std::optional<std::uint32_t> m = netadapter::ParseDottedIpv4(mask);
  if (!a || !m) return std::nullopt;
  return Ipv4Network{*a, *m};
}

bool NetworksOverlap(const Ipv4Network& a, const Ipv4Network& b) {
  const std::uint32_t common = a.mask & b.mask;
  return (a.address & common) == (b.address & common);
}

std::string DottedIpv4(std::uint32_t value) {
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
         std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

std::string NetworkText(const Ipv4Network& network) {
  return DottedIpv4(network.address) + "/" + DottedIpv4(network.mask);
}

std::vector<std::string> ConfigurationNames(const config::CIni& ini) {
  std::vector<std::string> names;
  for (const std::string& arch : config::SectionValues(ini, config::kArchSection)) {
    for (const std::string& name :
         config::SectionValues(ini, config::FormatName(config::kNameListFormat, arch))) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

std::optional<Ipv4Network> ConfigurationNetwork(const config::CIni& ini, const std::string& name) {
  const AdapterAddressing addressing = AdapterAddressOfStart(ini, name);
  return ParseNetwork(addressing.address, addressing.mask);
}

std::optional<netadapter::HostInterface> OverlappingInterface(
    const std::vector<netadapter::HostInterface>& host, const std::string& adapter,
    const Ipv4Network& network) {
  for (const netadapter::HostInterface& interface : host) {
    if (interface.name == adapter) continue;
    const std::optional<Ipv4Network> theirs = ParseNetwork(interface.address, interface.mask);
    if (theirs && NetworksOverlap(*theirs, network)) return interface;
  }
  return std::nullopt;
}

std::optional<std::string> NextFreeNetwork(const config::CIni& ini,
                                           const std::vector<netadapter::HostInterface>& host,
                                           const std::string& from_address, const std::string& mask,
                                           const std::vector<Ipv4Network>& taken) {
  const std::optional<Ipv4Network> from = ParseNetwork(from_address, mask);
  // A mask of /31 or /32 leaves no host address beside the board's.
  if (!from || !ContiguousMask(from->mask) || (~from->mask) < 3) return std::nullopt;
  std::vector<Ipv4Network> used = taken;
  for (const std::string& name : ConfigurationNames(ini)) {
    if (std::optional<Ipv4Network> network = ConfigurationNetwork(ini, name)) {
      used.push_back(*network);
    }
  }
  for (const netadapter::HostInterface& interface : host) {
    if (std::optional<Ipv4Network> network = ParseNetwork(interface.address, interface.mask)) {
      used.push_back(*network);
    }
  }
  Ipv4Network block{0, 0};
  for (const Ipv4Network& candidate : kPrivateBlocks) {
    if ((from->address & candidate.mask) == candidate.address &&
        (from->mask & candidate.mask) == candidate.mask) {
      block = candidate;
    }
  }
  const std::uint64_t step = std::uint64_t{~from->mask} + 1;
  const std::uint64_t start = block.address;
  const std::uint64_t end = std::uint64_t{block.address} + std::uint64_t{~block.mask} + 1;
  const std::uint64_t first = (from->address & from->mask);
  const std::uint64_t count = (end - start) / step;
  for (std::uint64_t i = 1; i < count; ++i) {
    std::uint64_t at = first + i * step;
    // Outside a private block the search ends at the top of the address space.
    if (at >= end) {
      if (block.mask == 0) break;
      at -= end - start;
    }
    const Ipv4Network candidate{static_cast<std::uint32_t>(at), from->mask};
    if (std::none_of(used.begin(), used.end(), [&](const Ipv4Network& network) {
          return NetworksOverlap(network, candidate);
        })) {
      return DottedIpv4(candidate.address + 1);
    }
  }
  return std::nullopt;
}

}  // namespace velmor::launch
