// work_path_test.cpp: where the library finds its working directory, Emulator.ini and drv.
#include "config/work_path.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Velmor.h"
#include "platform/module_path.h"
#include "platform/text.h"
#include "tests/support/multibyte.h"
#include "tests/support/test_env.h"

namespace velmor::config {
namespace {

// These tests set the library's working directory and check the paths derived from it, mostly as
// plain text. The directory is state shared by the whole process, so TearDown puts the default
// back; otherwise a later test would still see "proj" or a deleted temporary directory.
class WorkPathTest : public ::testing::Test {
 protected:
  void TearDown() override { SetCurrentWorkPath(nullptr); }
  static std::string Sep() { return std::string(1, platform::PathSeparator()); }
};

TEST_F(WorkPathTest, DefaultsToTheHostExecutablesDirectory) {
  std::string exe = platform::HostExecutablePath();
  ASSERT_FALSE(exe.empty());
  std::string dir = DirectoryOf(exe);
  ASSERT_FALSE(dir.empty());
  // The directory comes without its final separator, so the next character of the full path must
  // be that separator.
  EXPECT_EQ(exe.substr(0, dir.size() + 1), dir + Sep());
  EXPECT_EQ(GetWorkDirectory(), dir);
  EXPECT_EQ(GetIniFilePath(), dir + Sep() + "Emulator.ini");
  EXPECT_TRUE(test::FileExists(exe));
}

TEST_F(WorkPathTest, SetPathIsUsedUnchanged) {
  SetCurrentWorkPath("proj");
  EXPECT_EQ(GetIniFilePath(), "proj" + Sep() + "Emulator.ini");
  EXPECT_EQ(GetDrvDirectory(), "proj" + Sep() + "drv");
  // A trailing separator is kept, giving two in a row, which the file system resolves alike.
  std::string trailing = "proj" + Sep();
  SetCurrentWorkPath(trailing.c_str());
  EXPECT_EQ(GetIniFilePath(), "proj" + Sep() + Sep() + "Emulator.ini");
}

TEST_F(WorkPathTest, NullOrEmptyBringsBackTheExecutablesDirectory) {
  std::string exe_dir = DirectoryOf(platform::HostExecutablePath());
  // The cast gives both list elements one type; a bare nullptr beside "" would not compile here.
  for (const char* reset : {static_cast<const char*>(nullptr), ""}) {
    // Another path is set first, so the reset has something to undo.
    SetCurrentWorkPath("somewhere");
    SetCurrentWorkPath(reset);
    EXPECT_EQ(GetWorkDirectory(), exe_dir);
  }
}

TEST_F(WorkPathTest, HostMayFreeItsTextAfterSetting) {
  std::string text = "transient";
  SetCurrentWorkPath(text.c_str());
  // This changes the text after the call, so the library must have kept its own copy and not the
  // pointer.
  text.assign("overwritten");
  EXPECT_EQ(GetWorkDirectory(), "transient");
}

TEST_F(WorkPathTest, TrailingSeparatorReachesTheSameFile) {
  test::TempDir dir;
  std::string with_sep = dir.path() + Sep();
  SetCurrentWorkPath(with_sep.c_str());
  // A name and an architecture are enough for a save to create the file.
  EmulatorOptions options = {};
  std::strcpy(options.name, "Board1");
  std::strcpy(options.arch, "arm");
  SaveEmulatorOptions(&options);
  EXPECT_TRUE(test::FileExists(dir.File("Emulator.ini")));
}

TEST(DirectoryOf, CutsAtTheLastSeparator) {
  std::string s = std::string(1, platform::PathSeparator());
  EXPECT_EQ(DirectoryOf("a" + s + "b" + s + "c.exe"), "a" + s + "b");
  EXPECT_EQ(DirectoryOf("c.exe"), "");
  // A file directly under the root gives "" just like a name without a separator.
  EXPECT_EQ(DirectoryOf(s + "c.exe"), "");
}

// The last separator is found by whole characters: the second byte of a double-byte
// character is never taken for one.
TEST(DirectoryOfMultiByte, SkipsSeparatorBytesInsideCharacters) {
  VELMOR_SKIP_UNLESS(test::HasMultiByteText(), "needs a double-byte ANSI code page");
  std::string two = test::TwoByteChar();
  std::string sep(1, '\\');
  // A search by single bytes from the end would stop inside the double-byte character and cut the
  // name after x.
  EXPECT_EQ(DirectoryOf("C:" + sep + "dir" + sep + "x" + two + "y.exe"), "C:" + sep + "dir");
  // Here the character stands directly before the real separator and must stay whole in the
  // result.
  EXPECT_EQ(DirectoryOf("C:" + sep + "d" + two + sep + "h.exe"), "C:" + sep + "d" + two);
}

}  // namespace
}  // namespace velmor::config
