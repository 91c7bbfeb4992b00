// bounded_copy_test.cpp: the copy into fixed-size fields and host slots.
#include "common/bounded_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/multibyte.h"
#include "tests/support/test_env.h"

namespace velmor::common {
namespace {

struct CopyCase {
  const char* source;
  std::size_t n;
  std::string expected;  // the 8-byte destination after the copy; 'x' was there before
};

void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << (c.source ? c.source : "NULL") << " n=" << c.n;
}

class BoundedCopyTable : public ::testing::TestWithParam<CopyCase> {};

TEST_P(BoundedCopyTable, CopiesAtMostNBytes) {
  const CopyCase& c = GetParam();
  char field[8];
  std::memset(field, 'x', sizeof field);
  BoundedCopy(field, c.source, c.n);
  EXPECT_EQ(std::string(field, sizeof field), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedCopyTable,
                         ::testing::Values(CopyCase{"abc", 6, std::string("abc\0\0\0xx", 8)},
                                           CopyCase{"abcdef", 6, "abcdefxx"},  // exactly n: no NUL
                                           CopyCase{"abcdefgh", 6,
                                                    "abcdefxx"},  // longer: cut, no NUL
                                           CopyCase{"", 3, std::string("\0\0\0xxxxx", 8)},
                                           CopyCase{"abc", 0, "xxxxxxxx"},  // n 0 writes nothing
                                           CopyCase{nullptr, 2, std::string("\0\0xxxxxx", 8)}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(BoundedCopy, NullDestinationWritesNothing) { BoundedCopy(nullptr, "abc", 3); }

// A multi-byte character that would straddle the cut is dropped whole, never halved.
TEST(BoundedCopyMultiByte, NeverSplitsACharacterAtTheCut) {
  VELMOR_SKIP_UNLESS(test::HasMultiByteText(), "needs a double-byte ANSI code page");
  std::string two = test::TwoByteChar();
  std::string source = "ab" + two + "c";
  char field[4];
  std::memset(field, 'x', sizeof field);
  BoundedCopy(field, source.c_str(), 3);
  EXPECT_EQ(std::string(field, 4), std::string("ab\0x", 4));
  BoundedCopy(field, source.c_str(), 4);
  EXPECT_EQ(std::string(field, 4), "ab" + two);
}

TEST(FieldText, StopsAtTheFieldEnd) {
  char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(FieldText(field, sizeof field), "abcd");
  field[2] = '\0';
  EXPECT_EQ(FieldText(field, sizeof field), "ab");
}

}  // namespace
}  // namespace velmor::common
