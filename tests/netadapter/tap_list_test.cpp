// tap_list_test.cpp: reading the refresh tool's list file.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "netadapter/adapter_tools.h"
#include "tests/support/multibyte.h"
#include "tests/support/test_env.h"

namespace velmor::netadapter {
namespace {

struct ListCase {
  const char* label;
  std::string bytes;
  unsigned stride;
  std::vector<std::string> names;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.label; }

class ParseTapListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ParseTapListTest, Names) {
  EXPECT_EQ(ParseTapList(GetParam().bytes, GetParam().stride), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTapListTest,
    ::testing::Values(ListCase{"NameBeforeBarAndBlanksTrimmed",
                               "Tap0|tap0901 1\n  Tap 1 \t\n",
                               260,
                               {"Tap0", "Tap 1"}},
                      ListCase{"LastLineWithoutLineFeedCounts", "a\nb", 260, {"a", "b"}},
                      ListCase{"RestAfterFinalLineFeedDoesNot", "a\n", 260, {"a"}},
                      ListCase{"EmptyLineBetweenCounts", "a\n\nb\n", 260, {"a", "", "b"}},
                      ListCase{"EmptyFile", "", 260, {}}, ListCase{"OneLineFeed", "\n", 260, {""}},
                      ListCase{"CarriageReturnLineFeed", "a\r\nb\r\n", 260, {"a", "b"}},
                      ListCase{"CarriageReturnInsideKept", "a\rb\n", 260, {"a\rb"}},
                      ListCase{"LineStartingWithBar", "|x\n", 260, {""}},
                      ListCase{"OnlyTheFirstBar", "a | b | c", 260, {"a"}},
                      ListCase{"AllBlankKinds", "\v\f\t name \r", 260, {"name"}},
                      ListCase{"BlanksInsideKept", " a  b \n", 260, {"a  b"}},
                      ListCase{"CutToStrideLessOne", "abcdef\n", 4, {"abc"}},
                      ListCase{"FitsStrideLessOne", "abc\n", 4, {"abc"}},
                      ListCase{"CutAfterTrimming", "   abc   \n", 4, {"abc"}},
                      ListCase{"StrideOne", "abc\n", 1, {""}},
                      ListCase{"StrideZero", "abc\nd\n", 0, {"", ""}},
                      // A NUL ends the line's text, so the blanks before it are its end.
                      ListCase{"NulEndsTheName", std::string("Tap0 \0rest\n", 11), 260, {"Tap0"}},
                      ListCase{"NulBeforeTheBar", std::string("\x02\r\0|x\n", 6), 2, {"\x02"}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.label; });

// A two-byte character whose second byte is "|" where the code page has one (932: 0x83 0x7C,
// katakana "po"); UTF-8 has none, and any two-byte character serves.
std::string CharWithBarByte() {
  return test::TwoByteChar() == "\x95\x5C" ? std::string("\x83\x7C") : test::TwoByteChar();
}

TEST(ParseTapListMultiByte, NamesAreTakenApartByWholeCharacters) {
  VELMOR_SKIP_UNLESS(test::HasMultiByteText(), "needs a double-byte ANSI code page");
  const std::string wide = test::TwoByteChar();
  // Three bytes of room: "a" and one whole character, not "ab" and half of one.
  EXPECT_EQ(ParseTapList("a" + wide + "b\n", 4), std::vector<std::string>{"a" + wide});
  EXPECT_EQ(ParseTapList("ab" + wide + "\n", 4), std::vector<std::string>{"ab"});
  const std::string po = CharWithBarByte();
  EXPECT_EQ(ParseTapList("Tap" + po + "|tap0901\n", 260), std::vector<std::string>{"Tap" + po});
}

}  // namespace
}  // namespace velmor::netadapter
