// adapter_assignment.cpp: count, install, list, choose an adapter no running board holds,
// rename it, and store the name it bears.
#include "launch/adapter_assignment.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/bounded_copy.h"
#include "config/configuration_writes.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/own_keys.h"
#include "launch/adapter_networks.h"
#include "launch/launch_layout.h"
#include "launch/start_decisions.h"
#include "launch/start_locks.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_list.h"
#include "netadapter/adapter_rename.h"
#include "netadapter/adapter_tools.h"
#include "platform/adapter.h"

namespace velmor::launch {
namespace {

// Whether a running emulator holds the adapter, or another start has chosen an adapter of
// that name and its emulator may not have opened it yet. A claim on a name that no adapter
// bears guards nothing.
bool InUse(const std::string& name) {
  return netadapter::IsTapAdapterHeld(name) ||
         (IsAdapterClaimed(name) && !netadapter::TapInstanceIdsNamed(name).empty());
}

// The connection names the refresh lists now (count, then list).
std::vector<std::string> ListedAdapters() {
  const unsigned count = netadapter::RefreshTapAdapters(nullptr, 0, kAdapterSlotBytes);
  if (count == 0) return {};
  std::vector<char> slots(static_cast<std::size_t>(count) * kAdapterSlotBytes, '\0');
  const unsigned listed =
      std::min(netadapter::RefreshTapAdapters(slots.data(), count, kAdapterSlotBytes), count);
  std::vector<std::string> names;
  for (unsigned i = 0; i < listed; ++i) {
    names.push_back(common::FieldText(
        slots.data() + static_cast<std::size_t>(i) * kAdapterSlotBytes, kAdapterSlotBytes));
  }
  return names;
}

bool Listed(const std::vector<std::string>& listed, const std::string& name) {
  return std::find(listed.begin(), listed.end(), name) != listed.end();
}

// The first listed adapter that no running emulator holds and no other configuration names;
// "" when there is none.
std::string FirstFreeAdapter(const std::vector<std::string>& listed,
                             const std::vector<std::string>& taken) {
  for (const std::string& name : listed) {
    if (!name.empty() && !Listed(taken, name) && !InUse(name)) return name;
  }
  return std::string();
}

}  // namespace

std::string NextAdapterName(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  if (digits == name.size()) return name + "1";
  std::string number = name.substr(digits);
  // Counted up as a decimal text, so no number is too long.
  std::size_t at = number.size();
  while (at > 0 && number[at - 1] == '9') number[--at] = '0';
  if (at == 0) {
    number.insert(number.begin(), '1');
  } else {
    ++number[at - 1];
  }
  return name.substr(0, digits) + number;
}

std::string FreeAdapterName(const std::string& wanted, std::size_t adapters,
                            const std::vector<std::string>& taken) {
  std::string name = wanted;
  // Each held or taken name belongs to one adapter or configuration, so one of the first
  // adapters + taken + 1 names is free.
  for (std::size_t step = 0;
       step <= adapters + taken.size() && (Listed(taken, name) || InUse(name)); ++step) {
    name = NextAdapterName(name);
  }
  return name;
}

std::vector<std::string> AdaptersNamedByOthers(const config::CIni& ini,
                                               const std::string& configuration) {
  std::vector<std::string> named;
  for (const std::string& other : ConfigurationNames(ini)) {
    if (other == configuration) continue;
    const std::string tap = ini.GetString(other.c_str(), config::kTapKey, "");
    if (!tap.empty() && !Listed(named, tap)) named.push_back(tap);
  }
  return named;
}

std::string FreeAdapterInNetwork(const config::CIni& ini, const std::string& configuration,
                                 const std::vector<std::string>& names,
                                 const std::vector<std::string>& taken) {
  const AdapterAddressing addressing = AdapterAddressOfStart(ini, configuration);
  if (!ParseNetwork(addressing.address, addressing.mask)) return std::string();
  for (const std::string& name : names) {
    if (name.empty() || Listed(taken, name)) continue;
    const std::optional<netadapter::AdapterAddress> adapter =
        netadapter::FindTapAdapterByConnectionName(name);
    // The holder is looked for last: it is the costly question.
    if (adapter &&
        netadapter::SameNetwork(adapter->address, adapter->mask, addressing.address,
                                addressing.mask) &&
        !netadapter::IsTapAdapterHeld(name)) {
      return name;
    }
  }
  return std::string();
}

std::string AssignedAdapterName(const config::CIni& ini, const std::string& configuration) {
  const std::vector<std::string> taken = AdaptersNamedByOthers(ini, configuration);
  std::vector<std::string> names = netadapter::ListTapInstanceIds();
  const std::string name = FreeAdapterName(WantedAdapterName(ini), names.size(), taken);
  std::vector<std::string> connections{name};
  for (const std::string& id : names) {
    connections.push_back(platform::ReadConnectionName(id).value_or(""));
  }
  const std::string in_network = FreeAdapterInNetwork(ini, configuration, connections, taken);
  return in_network.empty() ? name : in_network;
}

bool AssignDefaultAdapter(const config::CIni& ini, EmulatorOptions& record) {
  const std::string configuration = common::FieldText(record.name, sizeof record.name);
  const std::vector<std::string> taken = AdaptersNamedByOthers(ini, configuration);
  std::vector<std::string> listed = ListedAdapters();
  if (listed.empty()) {
    const std::string version =
        ini.GetString(config::kTapDefaultSection, config::kTapDefaultVerKey, "");
    netadapter::InstallTapAdapter(version.c_str());
    listed = ListedAdapters();
  }
  const std::string name = FreeAdapterName(
      WantedAdapterName(ini), listed.size() + netadapter::ListTapInstanceIds().size(), taken);
  common::BoundedCopy(record.tap, name.c_str(), kTapCopyLimit);
  if (listed.empty()) return false;
  // A free adapter in the board's network is taken as it is, the one of the name first: so the
  // adapters made once for an ordinary user serve its boards in any order of their starts.
  std::vector<std::string> candidates{name};
  candidates.insert(candidates.end(), listed.begin(), listed.end());
  const std::string in_network = FreeAdapterInNetwork(ini, configuration, candidates, taken);
  if (!in_network.empty() && Listed(listed, in_network)) {
    common::BoundedCopy(record.tap, in_network.c_str(), kTapCopyLimit);
    return true;
  }
  // A free adapter bears the name already: nothing to rename.
  if (Listed(listed, name)) return true;
  std::string adapter = FirstFreeAdapter(listed, taken);
  if (adapter.empty()) {
    // Every adapter runs a board: one more is installed for this one.
    const std::string version =
        ini.GetString(config::kTapDefaultSection, config::kTapDefaultVerKey, "");
    netadapter::InstallTapAdapter(version.c_str());
    adapter = FirstFreeAdapter(ListedAdapters(), taken);
    if (adapter.empty()) return false;
  }
  // With no adapter listed there is no old name: an empty one would rename every connection
  // that has no name. The rename is never taken on trust: a name too long for the platform,
  // say, leaves the adapter as it was.
  netadapter::RenameTapAdapter(adapter.c_str(), name.c_str());
  return !netadapter::TapInstanceIdsNamed(name).empty();
}

void StoreAdapterName(const config::CIni& ini, const std::string& name, const std::string& tap) {
  config::WriteConfigurationKeys(
      ini, name,
      {config::KeyWrite{config::kTapKey, tap}, config::KeyWrite{config::kTapAssignedKey, tap}});
}

}  // namespace velmor::launch
