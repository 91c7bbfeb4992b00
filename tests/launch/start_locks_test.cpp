// start_locks_test.cpp: the claims that starts keep on the adapters they chose.
#include "launch/start_locks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace velmor::test {
namespace {

// Names of this run alone: the claims live in the machine's (the namespace's) shared folder.
std::string RunName(const std::string& base) {
  return base +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
}

TEST(StartLocksTest, AClaimIsOfItsNameAloneLetterCaseIncluded) {
  const std::string suffix = RunName("x");
  const std::string board = "VelmorTap" + suffix;      // a board's adapter
  const std::string installed = "velmortap" + suffix;  // what an install tool makes
  launch::StartLock claim = launch::ClaimAdapter(board);
  ASSERT_TRUE(claim);
  EXPECT_TRUE(launch::IsAdapterClaimed(board));
  // Before, both names had one claim file: the adapter just installed looked claimed, and a
  // start among many found no free adapter.
  EXPECT_FALSE(launch::IsAdapterClaimed(installed));
  launch::StartLock other = launch::ClaimAdapter(installed);
  EXPECT_TRUE(other);
  // Looks never take a claim from its taker.
  claim.reset();
  for (int look = 0; look < 20; ++look) EXPECT_FALSE(launch::IsAdapterClaimed(board));
  EXPECT_TRUE(launch::ClaimAdapter(board));
}

}  // namespace
}  // namespace velmor::test
