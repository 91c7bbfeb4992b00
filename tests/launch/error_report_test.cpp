// error_report_test.cpp: the emulator's output files read back for the host: line ends, order,
// the copy into the host's buffer, and where the files are looked for.
#include "launch/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <vector>

#include "launch/output_files.h"
#include "tests/launch/launch_fixture.h"

namespace velmor::launch {
namespace {

using test::WriteFileBytes;

class ReportTest : public test::WorkDirTest {
 protected:
  process::OutputFiles Output() const {
    return process::OutputFiles{dir_.File("b.stdout.txt"), dir_.File("b.stderr.txt")};
  }
  void Files(const char* err, const char* out) {
    if (err != nullptr) {
      ASSERT_TRUE(WriteFileBytes(*Output().stderr_path, err));
    }
    if (out != nullptr) {
      ASSERT_TRUE(WriteFileBytes(*Output().stdout_path, out));
    }
  }
  std::string Report() { return ReadReportText(Output()); }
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
  EXPECT_EQ(ReadEmulatorOutput(Output(), nullptr, 0), 9u);
  std::vector<char> buffer(16, '#');
  EXPECT_EQ(ReadEmulatorOutput(Output(), buffer.data(), 9), 9u);
  EXPECT_EQ(std::string(buffer.data(), 10), "a\r\nb\r\nc\r\n#");
  buffer.assign(16, '#');
  EXPECT_EQ(ReadEmulatorOutput(Output(), buffer.data(), 4), 4u);
  EXPECT_EQ(std::string(buffer.data(), 5), "a\r\nb#");
  buffer.assign(16, '#');
  EXPECT_EQ(ReadEmulatorOutput(Output(), buffer.data(), 0), 0u);
  EXPECT_EQ(buffer[0], '#');
}

// A boot loader's NUL would end the host's copy there: it reads as a blank, and what the
// emulator wrote after it (a kernel panic, say) reaches the host.
TEST_F(ReportTest, NulReadsAsABlankSoTheTextAfterItArrives) {
  ASSERT_TRUE(WriteFileBytes(*Output().stderr_path, std::string("x\0y\n\0\0panic", 11)));
  EXPECT_EQ(Report(), "x y\r\n  panic\r\n");
  std::vector<char> buffer(16, '#');
  EXPECT_EQ(ReadEmulatorOutput(Output(), buffer.data(), 16), 14u);
  EXPECT_EQ(std::string(buffer.data(), 15), "x y\r\n  panic\r\n#");
}

// The export reads the configuration's own files in the folder of its emulator program (the
// working directory for a bare or absolute program), never those of another configuration or
// the files every configuration once shared.
TEST_F(ReportTest, ExportReadsTheConfigurationsOwnFiles) {
  WriteIni("[arm_qemu]\nexec=emu/bin\\qemu\n[abs_qemu]\nexec=" + dir_.File("emu/bin/qemu") +
           "\n[Board1]\narch=arm\n[Board2]\narch=arm\n[Other]\narch=none\n[Abs]\narch=abs\n");
  std::filesystem::create_directories(std::filesystem::u8path(dir_.File("emu/bin")));
  ASSERT_TRUE(WriteFileBytes(dir_.File("emu/bin/board1.stderr.txt"), "could not load kernel\n"));
  ASSERT_TRUE(WriteFileBytes(dir_.File("emu/bin/board2.stdout.txt"), "board two\n"));
  ASSERT_TRUE(WriteFileBytes(dir_.File("emu/bin/stdout.txt"), "shared\n"));
  ASSERT_TRUE(WriteFileBytes(dir_.File("other.stdout.txt"), "work dir\n"));
  ASSERT_TRUE(WriteFileBytes(dir_.File("abs.stdout.txt"), "absolute\n"));
  char buffer[64];
  EXPECT_EQ(GetStartEmulatorErrInfo("Board1", nullptr, 0), 23);
  EXPECT_EQ(GetStartEmulatorErrInfo("Board1", buffer, sizeof buffer), 23);
  EXPECT_EQ(std::string(buffer, 23), "could not load kernel\r\n");
  // Names that differ in letter case only are one configuration.
  EXPECT_EQ(GetStartEmulatorErrInfo("BOARD2", buffer, sizeof buffer), 11);
  EXPECT_EQ(std::string(buffer, 11), "board two\r\n");
  // No emulator for the architecture: the working directory itself.
  EXPECT_EQ(GetStartEmulatorErrInfo("Other", buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer, 10), "work dir\r\n");
  EXPECT_EQ(GetStartEmulatorErrInfo("Abs", buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer, 10), "absolute\r\n");
  EXPECT_EQ(GetStartEmulatorErrInfo("Ghost", buffer, sizeof buffer), 0);
  EXPECT_EQ(GetStartEmulatorErrInfo(nullptr, buffer, sizeof buffer), 0);
}

struct StemCase {
  const char* name;
  const char* stem;
};

void PrintTo(const StemCase& c, std::ostream* os) { *os << c.name; }

class OutputStemTest : public ::testing::TestWithParam<StemCase> {};

// One file name per configuration, whatever its name holds: never a separator, a device name,
// a character a file system refuses, or two configurations on one file.
TEST_P(OutputStemTest, NameBecomesASafeFileStem) {
  EXPECT_EQ(OutputFileStem(GetParam().name), GetParam().stem);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputStemTest,
                         ::testing::Values(StemCase{"Board1", "board1"},
                                           StemCase{"my-board_2", "my-board_2"},
                                           StemCase{"a b/c\\d:e.", "a%20b%2Fc%5Cd%3Ae%2E"},
                                           StemCase{"100%", "100%25"}, StemCase{"CON", "%63on"},
                                           StemCase{"com7", "%63om7"},
                                           StemCase{"console", "console"},
                                           StemCase{"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"}));

TEST(OutputStemTest, LongNamesAreCutWithAHashOfTheWholeName) {
  const std::string long_a(300, 'a');
  const std::string long_b = std::string(299, 'a') + "b";
  EXPECT_LE(OutputFileStem(long_a).size(), 200u);
  EXPECT_NE(OutputFileStem(long_a), OutputFileStem(long_b));
  EXPECT_EQ(OutputFileStem(long_a), OutputFileStem(std::string(300, 'A')));
  const std::string escaped(100, '.');
  EXPECT_LE(OutputFileStem(escaped).size(), 200u);
  EXPECT_EQ(OutputFileStem(escaped).find("%-"), std::string::npos);
}

}  // namespace
}  // namespace velmor::launch
