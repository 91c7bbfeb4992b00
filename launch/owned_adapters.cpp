// owned_adapters.cpp: names and networks of the set-up's adapters.
#include "launch/owned_adapters.h"

#include <algorithm>
#include <optional>

#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/adapter_assignment.h"
#include "launch/adapter_networks.h"
#include "launch/start_decisions.h"

namespace velmor::launch {
namespace {

struct Candidate {
  std::string address;
  std::string mask;
  std::string field;  // what to change when it overlaps the host's network
};

bool Overlaps(const std::vector<Ipv4Network>& chosen, const Ipv4Network& network) {
  return std::any_of(chosen.begin(), chosen.end(),
                     [&](const Ipv4Network& other) { return NetworksOverlap(other, network); });
}

}  // namespace

std::vector<PlannedAdapter> PlanOwnedAdapters(const config::CIni& ini, std::size_t count,
                                              const std::vector<netadapter::HostInterface>& host,
                                              std::string* problem) {
  std::vector<std::string> names;
  std::string name = WantedAdapterName(ini);
  for (std::size_t i = 0; i < count; ++i, name = NextAdapterName(name)) names.push_back(name);
  // The set-up's own adapters may exist from an earlier run: their networks are planned anew.
  std::vector<netadapter::HostInterface> others;
  for (const netadapter::HostInterface& interface : host) {
    if (std::find(names.begin(), names.end(), interface.name) == names.end()) {
      others.push_back(interface);
    }
  }

  const std::vector<std::string> configurations = ConfigurationNames(ini);
  std::vector<Candidate> queue;
  queue.push_back({ini.GetString(config::kTapDefaultSection, config::kTapDefaultIpKey, ""),
                   ini.GetString(config::kTapDefaultSection, config::kTapDefaultMaskKey, ""),
                   "[tap_default] ip"});
  for (const std::string& configuration : configurations) {
    if (!ini.GetString(configuration.c_str(), config::kTapKey, "").empty()) continue;
    const AdapterAddressing addressing = AdapterAddressOfStart(ini, configuration);
    if (!addressing.own_address) continue;
    queue.push_back({addressing.address, addressing.mask, "tap_ip of '" + configuration + "'"});
  }

  std::vector<PlannedAdapter> planned;
  std::vector<Ipv4Network> chosen;
  std::size_t next = 0;
  auto take = [&](const std::string& adapter, const Candidate& candidate) {
    const std::optional<Ipv4Network> network = ParseNetwork(candidate.address, candidate.mask);
    if (!network) {
      *problem = "the network " + candidate.address + "/" + candidate.mask + " (" +
                 candidate.field + ") is not dotted IPv4";
      return false;
    }
    if (const std::optional<netadapter::HostInterface> interface =
            OverlappingInterface(others, adapter, *network)) {
      *problem = "the network " + NetworkText(*network) + " (" + candidate.field + ") overlaps " +
                 interface->address + "/" + interface->mask + " of the host's interface '" +
                 interface->name + "': change " + candidate.field;
      return false;
    }
    chosen.push_back(*network);
    planned.push_back({adapter, candidate.address, candidate.mask});
    return true;
  };
  for (const std::string& adapter : names) {
    std::optional<Candidate> own;
    for (const std::string& configuration : configurations) {
      if (ini.GetString(configuration.c_str(), config::kTapKey, "") != adapter) continue;
      const AdapterAddressing addressing = AdapterAddressOfStart(ini, configuration);
      own = Candidate{addressing.address, addressing.mask, "tap_ip of '" + configuration + "'"};
      break;
    }
    while (!own && next < queue.size()) {
      const Candidate& candidate = queue[next++];
      const std::optional<Ipv4Network> network = ParseNetwork(candidate.address, candidate.mask);
      // A network one adapter has already is not given to a second.
      if (network && Overlaps(chosen, *network)) continue;
      own = candidate;
    }
    if (!own) {
      const Candidate& last = queue.front();
      const std::optional<std::string> free =
          NextFreeNetwork(ini, others, last.address, last.mask, chosen);
      if (!free) {
        *problem = "no free network is left beside " + last.address + "/" + last.mask;
        return {};
      }
      own = Candidate{*free, last.mask, "[tap_default] ip"};
    }
    if (!take(adapter, *own)) return {};
  }
  return planned;
}

}  // namespace velmor::launch
