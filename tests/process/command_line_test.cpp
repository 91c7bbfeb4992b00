// command_line_test.cpp: quoting for the Windows argument rules, the split back, and the
// command line the runner builds.
#include "process/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "process/program_start.h"
#include "tests/process/split_cases.h"

namespace velmor::process {
namespace {

using test::SplitCase;

// Checks quoting and splitting against each other: the split is first held to a shared table of
// cases, then serves as the judge of what the quoting functions produce. Fixed tables pin the
// exact quoted text, and generated lists check that quoting, joining with blanks and splitting
// gives back the same values. The last tests cover text put inside quotes that are already open,
// the command line and split arguments of a program start, and the length of text that may hold a
// NUL.
class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheRuntimesArguments) {
  EXPECT_EQ(SplitCommandLine(GetParam().text), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(Rules, SplitCommandLineTest, ::testing::ValuesIn(test::SplitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct QuoteCase {
  const char* name;
  std::string value;
  std::string quoted;
};

// Lets GoogleTest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const QuoteCase& c) { return out << c.name; }

class QuoteArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgumentTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(QuoteArgument(GetParam().value), GetParam().quoted);
  // The expected text itself is split too, so a wrong entry in the table cannot pass just because
  // QuoteArgument makes the same mistake.
  EXPECT_EQ(SplitCommandLine(GetParam().quoted), std::vector<std::string>{GetParam().value});
}

// Backslashes count only in front of a quote. In BackslashBeforeQuote the value's one backslash is
// doubled and the quote gets one of its own, three in all; in TrailingBackslashesDoubled the last
// one is doubled so that it does not escape the closing quote, while the one after "C:" stays
// single.
const QuoteCase kQuoteCases[] = {
    {"Plain", "plain", "plain"},
    {"PlainPathWithBackslashes", "C:\\dir\\file.img", "C:\\dir\\file.img"},
    {"TrailingBackslashWithoutBlank", "C:\\dir\\", "C:\\dir\\"},
    {"Wildcards", "*.txt", "*.txt"},
    {"Option", "tap,ifname=tap0", "tap,ifname=tap0"},
    {"Empty", "", "\"\""},
    {"Blank", "two words", "\"two words\""},
    {"Tab", "tab\there", "\"tab\there\""},
    {"Newline", "new\nline", "\"new\nline\""},
    {"VerticalTab", "v\vtab", "\"v\vtab\""},
    {"Quote", "a\"b", "\"a\\\"b\""},
    {"BackslashBeforeQuote", "a\\\"b", "\"a\\\\\\\"b\""},
    {"OnlyAQuote", "\"", "\"\\\"\""},
    {"InnerBackslashesStaySingle", "back\\\\slash x", "\"back\\\\slash x\""},
    {"TrailingBackslashesDoubled", "C:\\my dir\\", "\"C:\\my dir\\\\\""},
    {"SingleQuotes", "'single q'", "\"'single q'\""},
};

INSTANTIATE_TEST_SUITE_P(Values, QuoteArgumentTest, ::testing::ValuesIn(kQuoteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lists made of the characters that matter to the rules, quoted one by one and joined with a
// blank, split back to the same values.
TEST(CommandLineRoundTrip, QuotedListsSplitBackUnchanged) {
  const char kAlphabet[] = {'a', 'b', ' ', '\t', '"', '\\', '\n', '\v', '\''};
  // A fixed seed gives the same lists on every run, so a failure can be repeated. The result is
  // taken from the upper bits because the low bits of such a generator repeat after a short
  // period.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % bound;
  };
  for (int list = 0; list < 2000; ++list) {
    // One to five values of zero to eight characters each, so empty arguments come up as well.
    std::vector<std::string> values(1 + next(5));
    for (std::string& value : values) {
      std::size_t length = next(9);
      for (std::size_t i = 0; i < length; ++i) value.push_back(kAlphabet[next(sizeof kAlphabet)]);
    }
    std::string text;
    for (const std::string& value : values) {
      // Text is empty only before the first value: even an empty value is quoted to two quote
      // characters, so no separator is lost.
      if (!text.empty()) text.push_back(' ');
      text += QuoteArgument(value);
    }
    ASSERT_EQ(SplitCommandLine(text), values) << "text: " << text;
  }
}

// A value put between quotes that a text already opened: the split of the whole gives the
// value back, and whether the quotes are open is read by the split's own rules.
TEST(EscapeInsideQuotes, OpenQuotesGiveTheValueBack) {
  // In the last text two backslashes stand for one, which leaves the quote free to open; in the
  // closed list a single backslash makes the quote a plain character.
  for (const std::string opened : {"x \"", "x \"a\"\"b", "x \\\\\""}) {
    EXPECT_TRUE(QuotingOpenAtEnd(opened)) << opened;
  }
  for (const std::string closed : {"", "x", "x \"a\"", "x \\\"", "x \"a\"\"b\""}) {
    EXPECT_FALSE(QuotingOpenAtEnd(closed)) << closed;
  }
  for (const std::string value : {"a b", "a\"b", "a\\\"b", "end\\", "\\\\", ""}) {
    const std::vector<std::string> closed_after =
        SplitCommandLine("-x \"file=" + EscapeInsideQuotes(value, true) + "\",if=sd");
    EXPECT_EQ(closed_after, (std::vector<std::string>{"-x", "file=" + value + ",if=sd"})) << value;
    const std::vector<std::string> open_to_end =
        SplitCommandLine("-x \"file=" + EscapeInsideQuotes(value, false) + ",if=sd\"");
    EXPECT_EQ(open_to_end, (std::vector<std::string>{"-x", "file=" + value + ",if=sd"})) << value;
  }
}

TEST(BuildCommandLine, QuotesTheProgramAndKeepsTheParametersAsGiven) {
  // The program is put in quotes even when it has no blank, as "tool" below shows; the parameters
  // are neither quoted nor changed.
  EXPECT_EQ(BuildCommandLine("C:\\Program Files\\tool.exe", "-a \"b c\""),
            "\"C:\\Program Files\\tool.exe\" -a \"b c\"");
  // An empty parameter text leaves the blank.
  EXPECT_EQ(BuildCommandLine("tool", ""), "\"tool\" ");
}

TEST(MakeProgramStart, SplitsTheParametersByTheSameRules) {
  platform::ProgramStart start = MakeProgramStart("/bin/tool", "x \"y z\"", std::nullopt);
  EXPECT_EQ(start.program, "/bin/tool");
  EXPECT_EQ(start.parameters, "x \"y z\"");
  EXPECT_EQ(start.command_line, "\"/bin/tool\" x \"y z\"");
  // The arguments hold only the split parameters; the program is not repeated as the first of
  // them.
  EXPECT_EQ(start.arguments, (std::vector<std::string>{"x", "y z"}));
  EXPECT_FALSE(start.directory.has_value());
}

TEST(TextLength, EndsAtTheFirstNul) {
  EXPECT_EQ(TextLength("abc", 3), 3u);
  // The length is passed because the literal goes on after its NUL: of five bytes, two come before
  // it. Without a NUL, as above, the full length is the answer.
  EXPECT_EQ(TextLength("ab\0cd", 5), 2u);
  EXPECT_EQ(TextLength("\0abc", 4), 0u);
}

}  // namespace
}  // namespace velmor::process
