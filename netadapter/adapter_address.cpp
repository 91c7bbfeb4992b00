// adapter_address.cpp: address lookups by connection name, and moving an adapter into the
// network the board expects.
#include "netadapter/adapter_address.h"

#include <algorithm>
#include <vector>

#include "netadapter/adapter_layout.h"
#include "netadapter/adapter_list.h"
#include "netadapter/tool_parameters.h"
#include "platform/adapter.h"
#include "process/process_runner.h"

namespace velmor::netadapter {
namespace {

// What inet_addr gives for a text that is no address; the comparison goes on with it.
constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

// A text that does not parse becomes all ones, so as a mask it keeps every bit of the address it
// is applied to.
std::uint32_t AddressValue(const std::string& text) {
  return ParseDottedIpv4(text).value_or(kNoAddress);
}

}  // namespace

std::optional<std::uint32_t> ParseDottedIpv4(const std::string& text) {
  std::uint32_t value = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned number = 0;
    // Stopping after three digits keeps number at 999 or less, so it cannot overflow. A fourth
    // digit stays unread and fails as a missing dot or as text left over at the end.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      number = number * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    const std::size_t digits = pos - start;
    // A leading zero would be octal to inet_addr and decimal to others: not taken at all.
    if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    value = (value << 8) | number;
  }
  if (pos != text.size()) return std::nullopt;
  return value;
}

bool SameNetwork(const std::string& address, const std::string& mask,
                 const std::string& other_address, const std::string& other_mask) {
  return (AddressValue(address) & AddressValue(mask)) ==
         (AddressValue(other_address) & AddressValue(other_mask));
}

namespace {

// The first adapter of the platform's list with that connection name whose instance id is
// among only_ids, when given.
std::optional<AdapterAddress> FindAdapter(const std::string& name,
                                          const std::vector<std::string>* only_ids) {
  const std::optional<std::vector<platform::AdapterEntry>> adapters = platform::ListAdapters();
  if (!adapters) return std::nullopt;
  for (const platform::AdapterEntry& adapter : *adapters) {
    if (only_ids != nullptr &&
        std::find(only_ids->begin(), only_ids->end(), adapter.instance_id) == only_ids->end()) {
      continue;
    }
    const std::optional<std::string> connection = platform::ReadConnectionName(adapter.instance_id);
    if (connection && *connection == name) {
      return AdapterAddress{adapter.address, adapter.mask, adapter.instance_id};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<AdapterAddress> FindAdapterByConnectionName(const std::string& name) {
  return FindAdapter(name, nullptr);
}

// Restricting the search to TAP instance ids keeps another kind of adapter with the same
// connection name from being returned, and so from being readdressed by SetAdapterAddress.
std::optional<AdapterAddress> FindTapAdapterByConnectionName(const std::string& name) {
  const std::vector<std::string> taps = TapInstanceIdsNamed(name);
  if (taps.empty()) return std::nullopt;
  return FindAdapter(name, &taps);
}

// True also when nothing was changed: a text does not parse, no TAP adapter bears the name, or the
// adapter is in the wanted network already. TapAdapterReady is the check that the adapter really
// has the network.
bool SetAdapterAddress(const std::string& connection_name, const std::string& address,
                       const std::string& mask) {
  // Such texts would reach netsh's command line or the adapter's stored settings unchecked.
  if (!ParseDottedIpv4(address) || !ParseDottedIpv4(mask)) return true;
  const std::optional<AdapterAddress> current = FindTapAdapterByConnectionName(connection_name);
  if (!current || SameNetwork(current->address, current->mask, address, mask)) return true;

  return platform::ChangeAdapterAddress(
      current->instance_id, address, mask,
      [&] { StartNetshSetAddress(connection_name, address, mask); },
      [&] {
        // If the adapter is not found on this second look, its earlier address stands in; that one
        // was outside the wanted network, so the answer is false.
        const AdapterAddress after =
            FindTapAdapterByConnectionName(connection_name).value_or(*current);
        return SameNetwork(after.address, after.mask, address, mask);
      });
}

// A failure does not end the loop: the remaining adapters of that name are still brought up. With
// no such adapter the result is true.
bool BringTapAdapterUp(const std::string& connection_name) {
  bool up = true;
  for (const std::string& id : TapInstanceIdsNamed(connection_name)) {
    if (!platform::BringAdapterUp(id)) up = false;
  }
  return up;
}

// Unlike SetAdapterAddress, this is false when no TAP adapter bears the name.
bool TapAdapterReady(const std::string& connection_name, const std::string& address,
                     const std::string& mask) {
  const std::optional<AdapterAddress> current = FindTapAdapterByConnectionName(connection_name);
  return current && SameNetwork(current->address, current->mask, address, mask) &&
         platform::IsAdapterUp(current->instance_id);
}

// Puts the texts into the parameters as given; SetAdapterAddress has parsed both before it gets
// here.
void StartNetshSetAddress(const std::string& connection_name, const std::string& address,
                          const std::string& mask) {
  process::ShellOpenHidden(kNetshProgram, BuildNetshParameters(connection_name, address, mask),
                           std::nullopt);
}

// Writes nothing, and reports nothing, unless both texts parse.
void WriteInterfaceAddress(const std::string& instance_id, const std::string& address,
                           const std::string& mask) {
  if (!ParseDottedIpv4(address) || !ParseDottedIpv4(mask)) return;
  platform::WriteInterfaceAddress(instance_id, address, mask);
}

}  // namespace velmor::netadapter
