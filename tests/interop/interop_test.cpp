// interop_test.cpp: files written by the Windows builds (under Wine, on Windows' own profile
// functions) and by the Linux build are byte for byte the same and read the same everywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Velmor.h"
#include "tests/interop/interop_records.h"
#include "tests/interop/run_program.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

struct WindowsBuild {
  const char* bits;
  const char* dir;
};

void PrintTo(const WindowsBuild& b, std::ostream* os) { *os << b.bits << "-bit"; }

class InteropTest : public ::testing::TestWithParam<WindowsBuild> {
 protected:
  void TearDown() override { SetCurrentWorkPath(nullptr); }

  std::string Exe() const {
    return std::string(GetParam().dir) + "/tests/interop/velmor_interop.exe";
  }

  int RunWindows(const std::string& command, const std::string& dir, const std::string& out = "") {
    std::vector<std::string> args = {VELMOR_WINE_RUN, GetParam().bits, Exe(), command, "Z:" + dir};
    if (!out.empty()) args.push_back("Z:" + out);
    return RunProgram(args);
  }

  static std::string DumpHere(const std::string& dir) {
    SetCurrentWorkPath(dir.c_str());
    return DumpThroughExports();
  }
};

TEST_P(InteropTest, WindowsAndLinuxWriteAndReadTheSameFile) {
  VELMOR_SKIP_UNLESS(std::string(GetParam().dir) != "" && FileExists(Exe()),
                     "needs the Windows builds (scripts/test.sh builds them)");
  TempDir linux_dir;
  TempDir windows_dir;
  ASSERT_TRUE(WriteFileBytes(linux_dir.File("Emulator.ini"), kInteropCatalog));
  ASSERT_TRUE(WriteFileBytes(windows_dir.File("Emulator.ini"), kInteropCatalog));

  SetCurrentWorkPath(linux_dir.path().c_str());
  WriteInteropRecords();
  ASSERT_EQ(RunWindows("write", windows_dir.path()), 0);
  EXPECT_EQ(ReadFileBytes(windows_dir.File("Emulator.ini")),
            ReadFileBytes(linux_dir.File("Emulator.ini")));

  std::string linux_reads_windows = DumpHere(windows_dir.path());
  std::string linux_reads_linux = DumpHere(linux_dir.path());
  EXPECT_EQ(linux_reads_windows, linux_reads_linux);
  ASSERT_EQ(RunWindows("dump", linux_dir.path(), linux_dir.File("dump.txt")), 0);
  EXPECT_EQ(ReadFileBytes(linux_dir.File("dump.txt")), linux_reads_linux);
}

// A second save that changes one value to a text ending in blanks: the writes after it change
// nothing, so Windows leaves the value on disk as written, and so must the Linux batch.
TEST_P(InteropTest, ASaveLeavesTheBytesOfTheWindowsBuild) {
  VELMOR_SKIP_UNLESS(std::string(GetParam().dir) != "" && FileExists(Exe()),
                     "needs the Windows builds (scripts/test.sh builds them)");
  TempDir linux_dir;
  TempDir windows_dir;
  for (const TempDir* dir : {&linux_dir, &windows_dir}) {
    for (int i = 0; i < BlankEndedSaveCases(); ++i) {
      std::string folder = dir->File("blank" + std::to_string(i));
      ASSERT_TRUE(std::filesystem::create_directory(folder));
      ASSERT_TRUE(WriteFileBytes(folder + "/Emulator.ini", kInteropCatalog));
    }
  }
  ASSERT_EQ(RunWindows("blanks", windows_dir.path()), 0);
  for (int i = 0; i < BlankEndedSaveCases(); ++i) {
    std::string name = "blank" + std::to_string(i);
    SetCurrentWorkPath(linux_dir.File(name).c_str());
    WriteBlankEndedSave(i);
    EXPECT_EQ(ReadFileBytes(linux_dir.File(name + "/Emulator.ini")),
              ReadFileBytes(windows_dir.File(name + "/Emulator.ini")))
        << "case " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, InteropTest,
                         ::testing::Values(WindowsBuild{"32", VELMOR_WIN32_BUILD},
                                           WindowsBuild{"64", VELMOR_WIN64_BUILD}),
                         [](const auto& info) { return std::string("win") + info.param.bits; });

}  // namespace
}  // namespace velmor::test
