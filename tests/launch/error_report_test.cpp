// error_report_test.cpp: the emulator's output files read back for the host: line ends, order,
// the copy into the host's buffer, and where the files are looked for.
#include "launch/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <vector>

#include "tests/launch/launch_fixture.h"

namespace velmor::launch {
namespace {

using test::WriteFileBytes;

class ReportTest : public test::WorkDirTest {
 protected:
  void Files(const char* err, const char* out) {
    if (err != nullptr) {
      ASSERT_TRUE(WriteFileBytes(dir_.File("stderr.txt"), err));
    }
    if (out != nullptr) {
      ASSERT_TRUE(WriteFileBytes(dir_.File("stdout.txt"), out));
    }
  }
  std::string Report() { return ReadReportText(dir_.path()); }
};

struct ReportCase {
  const char* label;
  const char* err;  // nullptr: no such file
  const char* out;
  const char* expected;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.label; }

class ReportLinesTest : public ReportTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportLinesTest, ErrorOutputFirstEachLineEndingInCrLf) {
  Files(GetParam().err, GetParam().out);
  EXPECT_EQ(Report(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReportLinesTest,
    ::testing::Values(ReportCase{"TwoLinesThenOneWithoutEnd", "a\nb\n", "c", "a\r\nb\r\nc\r\n"},
                      ReportCase{"CrLfReadsAsLf", "a\r\nb\r\n", "c\r\n", "a\r\nb\r\nc\r\n"},
                      ReportCase{"EmptyLineIsALoneCrLf", "\n\nx", nullptr, "\r\n\r\nx\r\n"},
                      ReportCase{"OnlyStdout", nullptr, "out\n", "out\r\n"},
                      ReportCase{"EmptyStderrKeepsStdout", "", "out", "out\r\n"},
                      ReportCase{"LoneCrStays", "a\rb\n", nullptr, "a\rb\r\n"},
                      ReportCase{"Neither", nullptr, nullptr, ""}),
    [](const auto& info) { return info.param.label; });

TEST_F(ReportTest, CopyIsBoundedAndNeverTerminated) {
  Files("a\nb\n", "c");
  EXPECT_EQ(ReadEmulatorOutput(dir_.path(), nullptr, 0), 9u);
  std::vector<char> buffer(16, '#');
  EXPECT_EQ(ReadEmulatorOutput(dir_.path(), buffer.data(), 9), 9u);
  EXPECT_EQ(std::string(buffer.data(), 10), "a\r\nb\r\nc\r\n#");
  buffer.assign(16, '#');
  EXPECT_EQ(ReadEmulatorOutput(dir_.path(), buffer.data(), 4), 4u);
  EXPECT_EQ(std::string(buffer.data(), 5), "a\r\nb#");
  buffer.assign(16, '#');
  EXPECT_EQ(ReadEmulatorOutput(dir_.path(), buffer.data(), 0), 0u);
  EXPECT_EQ(buffer[0], '#');
}

// A boot loader's NUL would end the host's copy there: it reads as a blank, and what the
// emulator wrote after it (a kernel panic, say) reaches the host.
TEST_F(ReportTest, NulReadsAsABlankSoTheTextAfterItArrives) {
  ASSERT_TRUE(WriteFileBytes(dir_.File("stderr.txt"), std::string("x\0y\n\0\0panic", 11)));
  EXPECT_EQ(Report(), "x y\r\n  panic\r\n");
  std::vector<char> buffer(16, '#');
  EXPECT_EQ(ReadEmulatorOutput(dir_.path(), buffer.data(), 16), 14u);
  EXPECT_EQ(std::string(buffer.data(), 15), "x y\r\n  panic\r\n#");
}

// The export finds the files in the folder of the configuration's emulator program.
TEST_F(ReportTest, ExportReadsTheProgramsFolder) {
  WriteIni("[arm_qemu]\nexec=emu/bin\\qemu\n[Board1]\narch=arm\n[Other]\narch=none\n");
  std::filesystem::create_directories(std::filesystem::u8path(dir_.File("emu/bin")));
  ASSERT_TRUE(WriteFileBytes(dir_.File("emu/bin/stderr.txt"), "qemu: could not load kernel\n"));
  ASSERT_TRUE(WriteFileBytes(dir_.File("stdout.txt"), "work dir\n"));
  char buffer[64];
  EXPECT_EQ(GetStartEmulatorErrInfo("Board1", nullptr, 0), 29);
  EXPECT_EQ(GetStartEmulatorErrInfo("Board1", buffer, sizeof buffer), 29);
  EXPECT_EQ(std::string(buffer, 29), "qemu: could not load kernel\r\n");
  // No emulator for the architecture: the working directory itself.
  EXPECT_EQ(GetStartEmulatorErrInfo("Other", buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer, 10), "work dir\r\n");
  EXPECT_EQ(GetStartEmulatorErrInfo(nullptr, buffer, sizeof buffer), 0);
}

}  // namespace
}  // namespace velmor::launch
