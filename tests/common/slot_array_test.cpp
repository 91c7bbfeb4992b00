// slot_array_test.cpp: the host's arrays of fixed-size text slots.
#include "common/slot_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor::common {
namespace {

TEST(SlotArrayTest, SlotsLieStrideApartAndStopAtCapacity) {
  std::vector<char> buffer(12, 'x');
  const SlotArray slots(buffer.data(), 2, 5);
  slots.Put(0, "ab");
  slots.Put(1, "abcdefg");
  slots.Put(2, "zz");
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string("ab\0\0\0abcdexx", 12));
  EXPECT_EQ(slots.Slot(2), nullptr);
}

TEST(SlotArrayTest, NoSlotWrapsAroundTheAddressSpace) {
  char byte = 'x';
  const SlotArray slots(&byte, 4, 0x7FFFFFFFu);
  EXPECT_EQ(slots.Slot(0), &byte);
  // Slot 1 would end near 4 GB, more than one object of a 32-bit process can span.
  if (sizeof(void*) == 4) {
    EXPECT_EQ(slots.Slot(1), nullptr);
  }
  EXPECT_EQ(SlotArray(nullptr, 4, 4).Slot(0), nullptr);
}

}  // namespace
}  // namespace velmor::common
