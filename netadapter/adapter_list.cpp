// adapter_list.cpp: the TAP adapters and their connection names, read afresh at every call.
#include "netadapter/adapter_list.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/bounded_copy.h"
#include "common/slot_array.h"
#include "platform/adapter.h"
#include "platform/adapter_holder.h"

namespace velmor::netadapter {

// Maps the platform's TAP instance ids to connection names and back. Lookups by name filter the id
// list, and the holder checks build on that filter, asking the platform about each match until one
// is held. An adapter whose name cannot be read matches no name.
std::vector<std::string> ListTapInstanceIds() { return platform::ListTapInstanceIds(); }

void ReadConnectionName(const std::string& instance_id, char* slot, unsigned stride) {
  std::optional<std::string> name = platform::ReadConnectionName(instance_id);
  if (name) common::BoundedCopy(slot, name->c_str(), stride);
}

unsigned ListTapConnectionNames(char* buffer, unsigned capacity, unsigned stride) {
  const std::vector<std::string> ids = ListTapInstanceIds();
  const unsigned count = static_cast<unsigned>(ids.size());
  if (buffer == nullptr) return count;
  const common::SlotArray slots(buffer, capacity, stride);
  // With capacity 2 and three adapters, 2 is returned; a null buffer gives 3.
  const unsigned written = std::min(capacity, count);
  for (unsigned i = 0; i < written; ++i) {
    // An unreadable name leaves slot i unchanged but still counts in the result.
    if (char* slot = slots.Slot(i)) ReadConnectionName(ids[i], slot, stride);
  }
  return written;
}

std::vector<std::string> TapInstanceIdsNamed(const std::string& name) {
  std::vector<std::string> named;
  // Non-const, so a matching id can be moved out of the temporary list.
  for (std::string& id : ListTapInstanceIds()) {
    const std::optional<std::string> connection = platform::ReadConnectionName(id);
    if (connection && *connection == name) named.push_back(std::move(id));
  }
  return named;
}

std::optional<std::uint64_t> TapAdapterHolder(const std::string& name) {
  // An empty name could match an adapter whose connection name reads as empty.
  if (name.empty()) return std::nullopt;
  for (const std::string& id : TapInstanceIdsNamed(name)) {
    std::optional<std::uint64_t> holder = platform::FindAdapterHolder(id);
    // Tests presence, not value: holder 0 still means held.
    if (holder) return holder;
  }
  return std::nullopt;
}

bool IsTapAdapterHeld(const std::string& name) { return TapAdapterHolder(name).has_value(); }

}  // namespace velmor::netadapter
