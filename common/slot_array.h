// slot_array.h: a host buffer of fixed-size text slots.
#pragma once

#include <cstddef>
#include <string>

namespace velmor::common {

// capacity slots of stride bytes, slot i at byte i * stride; each text put in with BoundedCopy
// and limit stride. Nothing is written for an index at or beyond capacity, nor for a slot
// that would reach past what any address space can hold.
class SlotArray {
 public:
  SlotArray(char* buffer, std::size_t capacity, std::size_t stride)
      : buffer_(buffer), capacity_(capacity), stride_(stride) {}

  // No buffer: the caller asks for a count only.
  bool counting_only() const { return buffer_ == nullptr; }
  // The slot's first byte, or nullptr when there is no such slot.
  char* Slot(std::size_t index) const;
  void Put(std::size_t index, const std::string& text) const;

  std::size_t capacity() const { return capacity_; }
  std::size_t stride() const { return stride_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t stride_;
};

}  // namespace velmor::common
