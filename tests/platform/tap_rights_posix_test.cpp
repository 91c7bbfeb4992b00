// tap_rights_posix_test.cpp: when Linux lets a process have a TAP adapter, and what the
// sentence then tells the user to change.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/posix/tap_rights.h"
#include "platform/tap_access.h"

namespace velmor::platform {
namespace {

// Checks the text that explains why a TAP adapter can't be had, using made-up rights and names so
// that no adapter is needed. Each row pairs an input with a fragment the answer must contain, and
// an empty fragment demands an empty answer. Rights rows run as separate parameterized tests, name
// rows in one loop.
struct RightsCase {
  const char* label;
  TapRights rights;
  const char* sentence;  // a part of the problem, "" for none
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RightsCase.
void PrintTo(const RightsCase& c, std::ostream* out) { *out << c.label; }

class TapRightsTest : public ::testing::TestWithParam<RightsCase> {};

TEST_P(TapRightsTest, OnlyTheKernelsOwnRuleRefuses) {
  const RightsCase& c = GetParam();
  const std::string problem = TapRightsProblem("Tap0", c.rights);
  // Needs its own branch: find("") succeeds on any string, so the check below would accept an
  // unwanted problem.
  if (std::string(c.sentence).empty()) {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(c.sentence), std::string::npos) << problem;
    // The "ann" here is the last field of each row's rights; a refused row with another name would
    // fail.
    EXPECT_NE(problem.find("run 'velmor adapter install --for ann' once as root"),
              std::string::npos)
        << problem;
  }
}

// AdapterOfOwnGroup passes through group 27, found in {1000, 27}, although owner 0 is not user
// 1000. Labels become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, TapRightsTest,
    ::testing::Values(
        RightsCase{
            "AdminMakesAny", {true, false, std::nullopt, std::nullopt, 1000, {1000}, "ann"}, ""},
        RightsCase{"AdminAttachesToAnyones", {true, true, 0L, 0L, 1000, {1000}, "ann"}, ""},
        RightsCase{"NoAdminCannotMake",
                   {false, false, std::nullopt, std::nullopt, 1000, {1000}, "ann"},
                   "does not exist, and this user may not make TAP adapters"},
        RightsCase{"OwnAdapter", {false, true, 1000L, std::nullopt, 1000, {1000}, "ann"}, ""},
        RightsCase{"AdapterOfOwnGroup", {false, true, 0L, 27L, 1000, {1000, 27}, "ann"}, ""},
        RightsCase{"AdapterOfNoOne",
                   {false, true, std::nullopt, std::nullopt, 1000, {1000}, "ann"},
                   "belongs to neither this user nor its groups"},
        RightsCase{"AnotherUsersAdapter",
                   {false, true, 1001L, 1001L, 1000, {1000}, "ann"},
                   "belongs to neither this user nor its groups"}),
    [](const auto& info) { return std::string(info.param.label); });

struct NameCase {
  const char* name;
  const char* problem;  // a part of the clause, "" for none
};

TEST(AdapterNameProblemTest, LinuxTakesWhatItsInterfacesTake) {
  // Linux's IFNAMSIZ of 16 counts the closing NUL, which leaves 15 bytes for the name.
  const NameCase cases[] = {
      {"Tap0", ""},
      {"vmt-0123456789a", ""},  // 15 bytes
      {"vmt-0123456789ab", "is 16 bytes long, and Linux takes at most 15"},
      {"", "is empty"},
      {"a/b", "holds a"},
      {"a:b", "holds a"},
      {"Tap 0", "holds a"},
      {"Tap\t0", "holds a"},
      {".", "which Linux refuses"},
      {"..", "which Linux refuses"},
  };
  for (const NameCase& c : cases) {
    const std::string problem = AdapterNameProblem(c.name);
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
  }
}

}  // namespace
}  // namespace velmor::platform
