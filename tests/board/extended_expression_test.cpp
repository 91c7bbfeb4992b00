// extended_expression_test.cpp: the line wait's expressions: what matches, what is refused with
// a reason, and lines far longer than any recursion would survive.
#include "board/extended_expression.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmor::board {
namespace {

// Two tables drive Compile and Search. A MatchCase row must compile and then give the stated
// search result, while a RefusalCase row must fail to compile and leave a reason that contains a
// given fragment. A last test works outside the tables: it runs each compiled expression over
// several lines, the longest about four million bytes.
struct MatchCase {
  const char* expression;
  // The line without its line end. A match may lie anywhere in it unless the expression has
  // anchors.
  const char* text;
  bool matches;
};

// GoogleTest finds this by argument type and prints it when a row fails. The quotes keep an empty
// expression or text visible.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "'" << c.expression << "' on '" << c.text << "'";
}

class Matches : public ::testing::TestWithParam<MatchCase> {};

// Each row compiles its expression afresh, so no row depends on another.
TEST_P(Matches, AsPosixSays) {
  std::string why;
  const std::optional<ExtendedExpression> expression =
      ExtendedExpression::Compile(GetParam().expression, &why);
  // It has to be an ASSERT: the next line reads through the optional, which is undefined when it
  // is empty.
  ASSERT_TRUE(expression) << why;
  EXPECT_EQ(expression->Search(GetParam().text), GetParam().matches);
}

// Rows mostly come in pairs, one that matches and a near miss. For "a|^b" the anchor belongs to
// the second alternative alone: "bc" matches since b begins the line, "cb" does not. "^a{1,2}b$"
// fails on "aaab" because b must follow at most two a's from the line's start. In "[]a]" the first
// ] is a member, not the end. Backslashes are doubled for C++, so "a\\|b" reaches Compile as a\|b
// and finds only a literal bar.
INSTANTIATE_TEST_SUITE_P(
    Table, Matches,
    ::testing::Values(
        // Ordinary characters search anywhere in the line.
        MatchCase{"ready", "standin: ready", true}, MatchCase{"ready", "standin: read", false},
        MatchCase{"", "anything", true}, MatchCase{"", "", true},
        // Anchors.
        MatchCase{"^standin", "standin: ready", true}, MatchCase{"^ready", "standin: ready", false},
        MatchCase{"ready$", "standin: ready", true}, MatchCase{"standin$", "standin: ready", false},
        MatchCase{"^$", "", true}, MatchCase{"^$", "x", false}, MatchCase{"a|^b", "cb", false},
        MatchCase{"a|^b", "bc", true},
        // The dot and the repeats.
        MatchCase{"r.ady", "ready", true}, MatchCase{"r.ady", "rady", false},
        MatchCase{"^standin: re+ady", "standin: reeeady", true},
        MatchCase{"^standin: re+ady", "standin: rady", false}, MatchCase{"colou?r", "color", true},
        MatchCase{"colou?r", "colour", true}, MatchCase{"colou?r", "colouur", false},
        MatchCase{"^a*$", "", true}, MatchCase{"^a*$", "aaaa", true},
        MatchCase{"^a*$", "aab", false}, MatchCase{"^a{3}$", "aaa", true},
        MatchCase{"^a{3}$", "aa", false}, MatchCase{"^a{3}$", "aaaa", false},
        MatchCase{"^a{2,}$", "aaaaa", true}, MatchCase{"^a{2,}$", "a", false},
        MatchCase{"^a{1,2}b$", "aab", true}, MatchCase{"^a{1,2}b$", "aaab", false},
        MatchCase{"^a{0,1}b$", "b", true}, MatchCase{"^(ab){2}$", "abab", true},
        MatchCase{"^(ab){2}$", "aba", false},
        // Repeats of what may be empty end.
        MatchCase{"^(a*)*$", "aaa", true}, MatchCase{"^(a*)+b$", "b", true},
        MatchCase{"^(a|b*)*c$", "ababbc", true}, MatchCase{"^()*x$", "x", true},
        // Groups and alternatives.
        MatchCase{"first line of (boot|life)$", "standin: first line of boot", true},
        MatchCase{"first line of (boot|life)$", "standin: first line of bot", false},
        MatchCase{"^(cat|dog|bird)s?$", "dogs", true},
        MatchCase{"^(cat|dog|bird)s?$", "cow", false}, MatchCase{"^(a|)b$", "b", true},
        MatchCase{"x(y|z)+w", "..xyzzyw..", true},
        // Bracket expressions.
        MatchCase{"^[0-9]+$", "2027", true}, MatchCase{"^[0-9]+$", "20a7", false},
        MatchCase{"^[^0-9]+$", "abc", true}, MatchCase{"^[^0-9]+$", "ab1", false},
        MatchCase{"^[]a]+$", "]a]", true}, MatchCase{"^[^]a]$", "]", false},
        MatchCase{"^[a-]+$", "a-a", true}, MatchCase{"^[-z]$", "-", true},
        MatchCase{"^[[:digit:][:upper:]]+$", "A1B2", true},
        MatchCase{"^[[:digit:][:upper:]]+$", "A1b2", false},
        MatchCase{"[[:space:]]login:", "host login:", true},
        MatchCase{"^[[:alpha:]_][[:alnum:]_]*$", "_id9", true},
        MatchCase{"^[[.-.]a]+$", "a-", true}, MatchCase{"^[[=e=]]$", "e", true},
        MatchCase{"^[.]$", "x", false}, MatchCase{"^[.]$", ".", true},
        // Escapes stand for the character.
        MatchCase{"^1\\.5$", "1.5", true}, MatchCase{"^1\\.5$", "105", false},
        MatchCase{"\\(x\\)", "f(x)", true}, MatchCase{"a\\|b", "a|b", true},
        MatchCase{"a\\|b", "a", false}, MatchCase{"\\$HOME", "$HOME", true},
        // Bytes outside ASCII are characters like any other.
        MatchCase{"^.$", "\xe9", true}, MatchCase{"^[^a]$", "\xff", true},
        MatchCase{"login:", "\r\x1b[0mvexpress login:", true}));

struct RefusalCase {
  const char* expression;
  // A fragment of the reason, not the whole of it, so the words around it may change without
  // breaking the row.
  const char* says;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << "'" << c.expression << "'"; }

// A fixture of its own, since a parameterized fixture carries one parameter type and these rows
// are RefusalCase.
class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, SayWhatIsWrong) {
  std::string why;
  // Not an ASSERT, so the reason is checked and printed even when the expression was wrongly
  // accepted.
  EXPECT_FALSE(ExtendedExpression::Compile(GetParam().expression, &why));
  EXPECT_NE(why.find(GetParam().says), std::string::npos) << why;
}

// Character positions count from 1: in "Hello(" the parenthesis is the sixth. "a{256}" is one
// above the largest count. In the last row each count is allowed by itself, but the four nested
// repeats multiply to 255 * 255 * 255 * 255, over four billion copies of a, so the refusal must
// come from the total size.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(RefusalCase{"Hello(", "'(' at character 6 is not closed"},
                      RefusalCase{"(unclosed", "is not closed"}, RefusalCase{"a)", "closes no '('"},
                      RefusalCase{"*a", "repeats nothing"}, RefusalCase{"a|+", "repeats nothing"},
                      RefusalCase{"[abc", "not closed"},
                      RefusalCase{"[z-a]", "ends before it begins"},
                      RefusalCase{"[[:letter:]]", "[:letter:]"},
                      RefusalCase{"a{", "starts no repeat"}, RefusalCase{"a{2,1}", "larger count"},
                      RefusalCase{"a{256}", "more than 255"}, RefusalCase{"a\\", "escapes nothing"},
                      RefusalCase{"\\d+", "'\\d'"},
                      RefusalCase{"((((a{255}){255}){255}){255})", "too large"}));

TEST(LongLines, AreSearchedToTheirEnd) {
  // A progress bar drawn with CRs on one line, then the prompt: tens of kilobytes and more.
  for (const std::size_t length : {std::size_t{50} * 1000, std::size_t{4} * 1000 * 1000}) {
    // Built from whole pieces of 19 bytes, so it overshoots the length a little: 2632 pieces give
    // 50008 bytes. It therefore ends right after a "%", which the nested expression below relies
    // on.
    std::string line;
    while (line.size() < length) line += "\r[=====>      ] 42%";
    std::string why;
    // The leading ".*" can take in any part of the line, so the matcher has the whole line to
    // carry along before it can decide.
    const std::optional<ExtendedExpression> login = ExtendedExpression::Compile(".*login:", &why);
    ASSERT_TRUE(login) << why;
    // Without a prompt the answer is known only at the line's last byte.
    EXPECT_FALSE(login->Search(line));
    EXPECT_TRUE(login->Search(line + "\rvexpress login: "));
    // A repeat inside a repeat, anchored at both ends: it must account for every byte of the line,
    // one piece for each round of the outer group.
    const std::optional<ExtendedExpression> nested =
        ExtendedExpression::Compile("^(\r?\\[(=|>| )*\\] [0-9]+%)*$", &why);
    ASSERT_TRUE(nested) << why;
    EXPECT_TRUE(nested->Search(line));
    // One byte after the last "%" fits no piece, and no other way of dividing the line helps, so
    // the search must give up in reasonable time and without running out of stack.
    EXPECT_FALSE(nested->Search(line + "x"));
  }
}

}  // namespace
}  // namespace velmor::board
