// tool_parameters_test.cpp: the parameter texts of the rename tool and netsh, byte for byte,
// and that every name arrives as exactly one argument.
#include "netadapter/tool_parameters.h"

#include <gtest/gtest.h>

#include "process/command_line.h"

namespace velmor::netadapter {
namespace {

using process::SplitCommandLine;

// Compares quoted names and whole parameter texts with fixed strings, then splits the text again
// with SplitCommandLine, because an exact text alone does not show how a receiver would take it
// apart.
struct QuoteCase {
  const char* label;
  const char* name;
  const char* quoted;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label for a failing
// case.
void PrintTo(const QuoteCase& c, std::ostream* out) { *out << c.label; }

class QuoteNameTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteNameTest, GivesTheNameBackAsOneArgument) {
  const QuoteCase& c = GetParam();
  EXPECT_EQ(QuoteName(c.name), c.quoted);
  EXPECT_EQ(SplitCommandLine(QuoteName(c.name)), std::vector<std::string>{c.name});
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores. In "two words\" the last backslash is doubled; a single one would escape the
// closing quote.
INSTANTIATE_TEST_SUITE_P(
    Names, QuoteNameTest,
    ::testing::Values(QuoteCase{"Plain", "Tap0", "\"Tap0\""},
                      QuoteCase{"Blanks", "Local Area Connection", "\"Local Area Connection\""},
                      QuoteCase{"Empty", "", "\"\""}, QuoteCase{"Quote", "a\"b", "\"a\\\"b\""},
                      QuoteCase{"QuotesAndBlank", "x\" \"--evil", "\"x\\\" \\\"--evil\""},
                      QuoteCase{"BackslashInside", "in\\side", "\"in\\side\""},
                      QuoteCase{"BackslashAtTheEnd", "ends\\", "ends\\"},
                      QuoteCase{"BlankAndBackslashAtTheEnd", "two words\\", "\"two words\\\\\""}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return info.param.label; });

TEST(RenameParametersTest, PlainNamesComeOutAsTheToolHasAlwaysReceivedThem) {
  // An empty first argument still leaves the blank that separates it from the old name, so the
  // text starts with a blank.
  EXPECT_EQ(BuildRenameParameters("", "Tap0", "Tap1"), " \"Tap0\" \"Tap1\"");
  EXPECT_EQ(BuildRenameParameters("/rename", "Local Area Connection", "Tap0"),
            "/rename \"Local Area Connection\" \"Tap0\"");
}

TEST(RenameParametersTest, ANameWithQuotesAddsNoArgument) {
  // Unescaped, the quotes in the old name would end its argument early and split off "extra";
  // exactly three arguments must come back.
  EXPECT_EQ(SplitCommandLine(BuildRenameParameters("-v", "old\" \"extra", "new\"")),
            (std::vector<std::string>{"-v", "old\" \"extra", "new\""}));
}

TEST(NetshParametersTest, SetAddressText) {
  EXPECT_EQ(BuildNetshParameters("Tap0", "192.168.2.1", "255.255.255.0"),
            "interface ip set address \"Tap0\" static 192.168.2.1 255.255.255.0");
  EXPECT_EQ(SplitCommandLine(BuildNetshParameters("a\" static 1.1.1.1", "10.0.0.1", "255.0.0.0")),
            (std::vector<std::string>{"interface", "ip", "set", "address", "a\" static 1.1.1.1",
                                      "static", "10.0.0.1", "255.0.0.0"}));
}

}  // namespace
}  // namespace velmor::netadapter
