// board_log_test.cpp: the end of a board's log that a console shows on attach: whole lines and
// the line not yet ended, from where the run's lines begin.
#include "board/board_log.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/test_env.h"

namespace velmor::board {
namespace {

struct TailCase {
  const char* label;
  std::string log;
  std::uint64_t from;
  std::size_t count;
  std::string tail;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.label; }

class Tails : public ::testing::TestWithParam<TailCase> {};

TEST_P(Tails, AreTheLastLinesOfTheRun) {
  test::TempDir dir;
  const std::string path = dir.File("board-serial.log");
  ASSERT_TRUE(test::WriteFileBytes(path, GetParam().log));
  EXPECT_EQ(LogTail(path, GetParam().from, GetParam().count), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Tails,
    ::testing::Values(TailCase{"LastTwoOfThree", "a\r\nb\r\nc\r\n", 0, 2, "b\r\nc\r\n"},
                      TailCase{"FewerThanAsked", "a\nb\n", 0, 10, "a\nb\n"},
                      TailCase{"ThePromptWithoutItsEnd", "a\nb\nlogin: ", 0, 2, "b\nlogin: "},
                      TailCase{"OnlyThisRun", "earlier\nnow\n", 8, 10, "now\n"},
                      TailCase{"ALogStartedAnewSinceTheNote", "new\n", 100, 10, "new\n"},
                      TailCase{"Empty", "", 0, 10, ""},
                      // A read of the end only: the line cut at its start is left out.
                      TailCase{"ALongLogReadAtItsEnd", std::string(70 * 1024, 'x') + "\nlast\n", 0,
                               10, "last\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Tails, OfNoFileAreEmpty) { EXPECT_EQ(LogTail("no-such-log", 0, 10), ""); }

}  // namespace
}  // namespace velmor::board
