// free_network.cpp: the networks in use, and the next one that is not.
#include "launch/free_network.h"

#include <cstdint>
#include <utility>

#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/start_decisions.h"
#include "netadapter/adapter_address.h"
#include "platform/adapter.h"

namespace velmor::launch {
namespace {

// A name list's values, in key order.
std::vector<std::string> Values(const config::CIni& ini, const std::string& section) {
  std::vector<std::string> keys;
  ini.GetKeyNames(section.c_str(), &keys);
  std::vector<std::string> values;
  for (const std::string& key : keys) {
    values.push_back(ini.GetString(section.c_str(), key.c_str(), ""));
  }
  return values;
}

// 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16: network and mask.
constexpr std::pair<std::uint32_t, std::uint32_t> kPrivateRanges[] = {
    {0x0A000000, 0xFF000000}, {0xAC100000, 0xFFF00000}, {0xC0A80000, 0xFFFF0000}};

std::string Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

std::vector<TakenNetwork> TakenNetworks(const config::CIni& ini) {
  std::vector<TakenNetwork> taken;
  for (const std::string& arch : Values(ini, config::kArchSection)) {
    for (const std::string& name : Values(ini, config::FormatName(config::kNameListFormat, arch))) {
      AdapterAddressing addressing = AdapterAddressOfStart(ini, name);
      taken.push_back({addressing.address, addressing.mask, name});
    }
  }
  if (std::optional<std::vector<platform::AdapterEntry>> adapters = platform::ListAdapters()) {
    for (const platform::AdapterEntry& adapter : *adapters) {
      if (adapter.address == "0.0.0.0") continue;
      std::optional<std::string> name = platform::ReadConnectionName(adapter.instance_id);
      taken.push_back({adapter.address, adapter.mask, name ? *name : adapter.instance_id});
    }
  }
  return taken;
}

std::optional<std::string> NextFreeNetwork(const std::string& address, const std::string& mask,
                                           const std::vector<TakenNetwork>& taken) {
  std::optional<std::uint32_t> ip = netadapter::ParseDottedIpv4(address);
  std::optional<std::uint32_t> bits = netadapter::ParseDottedIpv4(mask);
  if (!ip || !bits || (~*bits & (~*bits + 1)) != 0 || *bits == 0) return std::nullopt;
  const std::uint32_t size = ~*bits + 1;
  const std::uint32_t step = size < 256 ? 256 : size;
  // The search stays in the private range of the address, so that a copy never lands in a
  // network of the internet; an address outside them keeps to its /16.
  std::uint32_t block_size = 0x10000;
  for (const auto& [network, block_mask] : kPrivateRanges) {
    if ((*ip & block_mask) == network) block_size = ~block_mask + 1;
  }
  if (step >= block_size) return std::nullopt;
  const std::uint32_t block = *ip & ~(block_size - 1);
  const std::uint32_t first = *ip & ~(step - 1) & (block_size - 1);
  auto overlaps = [&](std::uint32_t network) {
    for (const TakenNetwork& other : taken) {
      std::optional<std::uint32_t> other_ip = netadapter::ParseDottedIpv4(other.address);
      std::optional<std::uint32_t> other_mask = netadapter::ParseDottedIpv4(other.mask);
      if (!other_ip || !other_mask) continue;
      // Overlapping networks: equal under the wider of the two masks.
      const std::uint32_t common = *bits & *other_mask;
      if ((network & common) == (*other_ip & common)) return true;
    }
    return false;
  };
  for (std::uint32_t offset = step; offset < block_size; offset += step) {
    const std::uint32_t network = block | ((first + offset) & (block_size - 1));
    if (!overlaps(network)) return Dotted(network + 1);
  }
  return std::nullopt;
}

}  // namespace velmor::launch
