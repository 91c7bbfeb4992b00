// bounded_copy_test.cpp: the copy into fixed-size fields.
#include "config/bounded_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velmor::config {
namespace {

TEST(BoundedCopy, ShortSourceIsPaddedWithNul) {
  char field[8];
  std::memset(field, 'x', sizeof field);
  BoundedCopy(field, "abc", 6);
  EXPECT_EQ(std::string(field, 8), std::string("abc\0\0\0xx", 8));
}

}  // namespace
}  // namespace velmor::config
