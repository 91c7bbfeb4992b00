// adapter_address.h: reading an adapter's IPv4 address and bringing it into a network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmor::netadapter {

// The 32-bit value of a dotted IPv4 text: exactly four decimal numbers 0..255 separated by
// '.', no sign, blank or leading zero. Anything else is not an address.
std::optional<std::uint32_t> ParseDottedIpv4(const std::string& text);

// Whether two address/mask pairs lie in the same network (address AND mask). A text that is
// not a dotted address counts as all ones.
bool SameNetwork(const std::string& address, const std::string& mask,
                 const std::string& other_address, const std::string& other_mask);

// An adapter's first IPv4 address and its mask, dotted, and its instance id.
struct AdapterAddress {
  std::string address;
  std::string mask;
  std::string instance_id;
};

// The first adapter of the platform's list whose connection name equals name byte for byte.
std::optional<AdapterAddress> FindAdapterByConnectionName(const std::string& name);

// The first adapter of the platform's list that is a TAP adapter and whose connection name
// equals name byte for byte: the only kind of adapter whose address is ever changed.
std::optional<AdapterAddress> FindTapAdapterByConnectionName(const std::string& name);

// Brings the TAP adapter of that connection name into the network of address and mask unless
// it is there already (any other adapter is left alone, and nothing is started for it): sets
// the address directly where the platform can; otherwise starts netsh without waiting and,
// when the adapter still shows the old network right after, writes its interface settings
// too. An address or mask that is not dotted IPv4 changes nothing and starts nothing. false
// when the platform refused the change; true otherwise (also when nothing was to change).
bool SetAdapterAddress(const std::string& connection_name, const std::string& address,
                       const std::string& mask);

// Brings the link of the TAP adapters of that connection name up where the platform leaves
// that to the host (Linux, where the emulator is told to run no adapter script). false when
// the platform refused it for one of them.
bool BringTapAdapterUp(const std::string& connection_name);

// Whether the TAP adapter of that connection name exists, is up where the host brings it up,
// and lies in the network of address and mask: nothing for the start to change.
bool TapAdapterReady(const std::string& connection_name, const std::string& address,
                     const std::string& mask);

// Starts netsh hidden with BuildNetshParameters, not waited for.
void StartNetshSetAddress(const std::string& connection_name, const std::string& address,
                          const std::string& mask);

// The adapter's TCP/IP interface settings: "IPAddress" and "SubnetMask".
void WriteInterfaceAddress(const std::string& instance_id, const std::string& address,
                           const std::string& mask);

// The current address of the adapter that configuration uses (its "tap"); nothing when the
// configuration cannot be loaded or no adapter carries that name.
std::optional<std::string> ConfigurationAdapterAddress(const char* configuration);

}  // namespace velmor::netadapter
