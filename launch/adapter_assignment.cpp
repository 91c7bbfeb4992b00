// adapter_assignment.cpp: count, install, list, rename, store.
#include "launch/adapter_assignment.h"

#include <algorithm>
#include <vector>

#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/options.h"
#include "launch/launch_layout.h"
#include "launch/start_decisions.h"
#include "netadapter/adapter_rename.h"
#include "netadapter/adapter_tools.h"

namespace velmor::launch {

void AssignDefaultAdapter(const config::CIni& ini, EmulatorOptions& record) {
  const std::string wanted = WantedAdapterName(ini);

  unsigned count = netadapter::RefreshTapAdapters(nullptr, 0, kAdapterSlotBytes);
  if (count == 0) {
    const std::string version =
        ini.GetString(config::kTapDefaultSection, config::kTapDefaultVerKey, "");
    netadapter::InstallTapAdapter(version.c_str());
    count = 1;
  }
  std::vector<char> slots(static_cast<std::size_t>(count) * kAdapterSlotBytes, '\0');
  const unsigned listed =
      std::min(netadapter::RefreshTapAdapters(slots.data(), count, kAdapterSlotBytes), count);
  auto slot_name = [&slots](unsigned i) {
    return common::FieldText(slots.data() + static_cast<std::size_t>(i) * kAdapterSlotBytes,
                             kAdapterSlotBytes);
  };
  bool present = false;
  for (unsigned i = 0; i < listed && !present; ++i) present = slot_name(i) == wanted;
  // With no adapter listed there is no old name: an empty one would rename every connection
  // that has no name.
  if (listed > 0 && !present) {
    netadapter::RenameTapAdapter(slot_name(0).c_str(), wanted.c_str());
  }

  common::BoundedCopy(record.tap, wanted.c_str(), kTapCopyLimit);
  if (listed == 0) return;
  StoreAdapterName(ini, common::FieldText(record.name, sizeof record.name), wanted);
}

void StoreAdapterName(const config::CIni& ini, const std::string& name, const std::string& tap) {
  ini.WriteBatch({platform::ProfileWrite{name, std::string(config::kTapKey), tap}});
}

}  // namespace velmor::launch
