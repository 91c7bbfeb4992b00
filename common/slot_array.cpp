// slot_array.cpp: slot addressing that cannot wrap around the address space.
#include "common/slot_array.h"

#include <cstddef>
#include <cstdint>

#include "common/bounded_copy.h"

namespace velmor::common {

// Turns a slot index into an address, and into null when the slot does not exist, so Put drops
// such a text silently.
char* SlotArray::Slot(std::size_t index) const {
  if (buffer_ == nullptr || index >= capacity_) return nullptr;
  // The slot's end is checked, not its start: index 2 with stride 64 ends at byte 192.
  const std::uint64_t end = (static_cast<std::uint64_t>(index) + 1) * stride_;
  if (end > static_cast<std::uint64_t>(PTRDIFF_MAX)) return nullptr;
  return buffer_ + static_cast<std::size_t>(index) * stride_;
}

void SlotArray::Put(std::size_t index, const std::string& text) const {
  char* slot = Slot(index);
  if (slot != nullptr) BoundedCopy(slot, text.c_str(), stride_);
}

}  // namespace velmor::common
