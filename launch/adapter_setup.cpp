// adapter_setup.cpp: the adapter's address and link at a start.
#include "launch/adapter_setup.h"

#include <optional>

#include "launch/adapter_networks.h"
#include "launch/start_decisions.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_list.h"
#include "platform/tap_access.h"

namespace velmor::launch {
namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::string NetworkOverlapProblem(const config::CIni& ini, const std::string& configuration,
                                  const std::string& adapter,
                                  const std::vector<netadapter::HostInterface>& host) {
  const AdapterAddressing addressing = AdapterAddressOfStart(ini, configuration);
  const std::optional<Ipv4Network> network = ParseNetwork(addressing.address, addressing.mask);
  if (!network) return std::string();
  const std::optional<netadapter::HostInterface> interface =
      OverlappingInterface(host, adapter, *network);
  if (!interface) return std::string();
  const std::optional<std::string> free =
      NextFreeNetwork(ini, host, addressing.address, addressing.mask);
  return "The network " + NetworkText(*network) + " of the adapter " + Quoted(adapter) +
         " overlaps " + interface->address + "/" + interface->mask + " of the host's interface " +
         Quoted(interface->name) + ": give this configuration a tap_ip in a network of its own" +
         (free ? " (" + *free + " is free)" : std::string()) + ".";
}

std::string AdapterChangeProblem(const config::CIni& ini, const std::string& configuration,
                                 const std::string& adapter) {
  if (netadapter::TapInstanceIdsNamed(adapter).empty() || netadapter::IsTapAdapterHeld(adapter)) {
    return std::string();
  }
  const AdapterAddressing addressing = AdapterAddressOfStart(ini, configuration);
  if (netadapter::TapAdapterReady(adapter, addressing.address, addressing.mask)) {
    return std::string();
  }
  const std::string right = platform::AdapterChangeRightProblem();
  if (right.empty()) return std::string();
  return "The adapter " + Quoted(adapter) + " lacks the network " + addressing.address + "/" +
         addressing.mask + " or its link, and " + right + ".";
}

std::string SetUpAdapter(const config::CIni& ini, const std::string& configuration,
                         const std::string& adapter) {
  // An adapter a running board holds keeps its address: changing it would cut that board off.
  if (netadapter::IsTapAdapterHeld(adapter)) return std::string();
  std::string overlap =
      NetworkOverlapProblem(ini, configuration, adapter, netadapter::ListHostInterfaces());
  if (!overlap.empty()) return overlap;
  const AdapterAddressing addressing = AdapterAddressOfStart(ini, configuration);
  const bool addressed =
      netadapter::SetAdapterAddress(adapter, addressing.address, addressing.mask);
  const bool up = addressed && netadapter::BringTapAdapterUp(adapter);
  if (addressed && up) return std::string();
  const std::string right = platform::AdapterChangeRightProblem();
  return "The adapter " + Quoted(adapter) + " could not be " +
         (addressed ? std::string("brought up")
                    : "given the address " + addressing.address + "/" + addressing.mask) +
         (right.empty() ? std::string(".") : ": " + right + ".");
}

}  // namespace velmor::launch
