// file_lock_test.cpp: the lock files of the start: a look sees a holder, and looks leave the
// lock to the first taker.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

TEST(FileLockTest, ALookSeesAHolderAndLeavesAFreeLockToItsTaker) {
  TempDir folder;
  const std::string path = folder.path() + "/claim.lock";
  EXPECT_FALSE(platform::IsFileLockHeld(path));

  std::string why;
  auto held = platform::HoldFileLock(path, &why);
  ASSERT_TRUE(held) << why;
  EXPECT_TRUE(platform::IsFileLockHeld(path));
  bool busy = false;
  EXPECT_FALSE(platform::TryHoldFileLock(path, &busy, &why));
  EXPECT_TRUE(busy);
  held.reset();

  // Many looks one after another never leave the lock taken: the taker gets it at once.
  for (int look = 0; look < 50; ++look) EXPECT_FALSE(platform::IsFileLockHeld(path));
  auto taken = platform::TryHoldFileLock(path, &busy, &why);
  EXPECT_TRUE(taken) << why;
  EXPECT_FALSE(busy);
}

}  // namespace
}  // namespace velmor::test
