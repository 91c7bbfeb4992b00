// board_key_test.cpp: the board's key as the start makes and keeps it and `velmor run` reads it,
// and who may read it.
#include "guest/board_key.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "guest/run_protocol.h"
#include "tests/support/test_env.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmor::test {
namespace {

std::string ReadError(const std::string& folder, const std::string& name) {
  try {
    guest::ReadBoardKey(folder, name);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST(BoardKey, TheStartMakesAKeyOnceAndRunReadsIt) {
  TempDir dir;
  const std::string file = guest::BoardKeyFile(dir.path(), "linux");
  EXPECT_EQ(file, dir.File("linux.key"));
  // A board that `velmor run` cannot reach gets none.
  EXPECT_EQ(guest::PrepareBoardKey(dir.path(), "linux", "console=ttyAMA0"), "");
  EXPECT_FALSE(FileExists(file));
  EXPECT_NE(ReadError(dir.path(), "linux").find("velmor start linux"), std::string::npos);

  EXPECT_EQ(guest::PrepareBoardKey(dir.path(), "linux", "console=ttyAMA0 guest_ip=192.168.7.2"),
            "");
  const std::string made = ReadFileBytes(file);
  ASSERT_TRUE(guest::run::KeySecret(made).has_value()) << made;
  EXPECT_EQ(guest::ReadBoardKey(dir.path(), "linux"), *guest::run::KeySecret(made));
  // Kept at the next start: a guest restored from its saved state knows only the first.
  EXPECT_EQ(guest::EnsureBoardKey(dir.path(), "linux"), "");
  EXPECT_EQ(ReadFileBytes(file), made);
  // Each board its own.
  EXPECT_EQ(guest::EnsureBoardKey(dir.path(), "linux2"), "");
  EXPECT_NE(guest::ReadBoardKey(dir.path(), "linux2"), guest::ReadBoardKey(dir.path(), "linux"));

  // A file that is no key is named, and the next start makes a good one.
  ASSERT_TRUE(WriteFileBytes(file, "not a key\n"));
  EXPECT_NE(ReadError(dir.path(), "linux").find("is no board key"), std::string::npos);
  EXPECT_EQ(guest::EnsureBoardKey(dir.path(), "linux"), "");
  EXPECT_TRUE(guest::run::KeySecret(ReadFileBytes(file)).has_value());
}

#ifndef _WIN32
TEST(BoardKey, OnlyTheFoldersOwnerMayReadItThoughRootMadeIt) {
  TempDir dir;
  const std::string folder = dir.File("boards");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(guest::EnsureBoardKey(folder, "linux"), "");
  struct stat key {};
  ASSERT_EQ(stat(guest::BoardKeyFile(folder, "linux").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  VELMOR_SKIP_UNLESS(root, "needs root to make the key in another user's folder");
  EXPECT_EQ(key.st_uid, kNobody);
  EXPECT_EQ(key.st_gid, kNobody);
}
#endif

}  // namespace
}  // namespace velmor::test
