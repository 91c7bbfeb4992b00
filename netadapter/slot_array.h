// slot_array.h: a host buffer of fixed-size text slots.
#pragma once

#include <string>

namespace velmor::netadapter {

// capacity slots of stride bytes, slot i at byte i * stride; each text put in with BoundedCopy
// and limit stride. Nothing is written for an index at or beyond capacity, nor for a slot
// that would reach past what any address space can hold.
class SlotArray {
 public:
  SlotArray(char* buffer, unsigned capacity, unsigned stride)
      : buffer_(buffer), capacity_(capacity), stride_(stride) {}

  // The slot's first byte, or nullptr when there is no such slot.
  char* Slot(unsigned index) const;
  void Put(unsigned index, const std::string& text) const;

  unsigned capacity() const { return capacity_; }
  unsigned stride() const { return stride_; }

 private:
  char* buffer_;
  unsigned capacity_;
  unsigned stride_;
};

}  // namespace velmor::netadapter
