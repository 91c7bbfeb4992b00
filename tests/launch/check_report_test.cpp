// check_report_test.cpp: CheckEmulatorOptions as a host calls it: the pre-flight's findings as
// tab-separated lines, the copy into the host's buffer, and the names that give nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/launch/launch_fixture.h"

namespace velmor::test {
namespace {

class CheckReportTest : public LaunchTest {
 protected:
  // Board1 with two errors: no memory size, and a kernel that is not there.
  void SetUp() override {
    LaunchTest::SetUp();
    WriteCatalog(InstallEmulator({"--exit", "1"}));
    EmulatorOptions record = BaseRecord();
    record.memsz = 0;
    SetText(record.os, "missing kernel.bin");
    SaveEmulatorOptions(&record);
  }
  static std::string Report(const char* name) {
    const int length = CheckEmulatorOptions(name, nullptr, 0);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
      EXPECT_EQ(CheckEmulatorOptions(name, text.data(), length), length);
    }
    return text;
  }
};

// Each line: severity, a tab, the field, a tab, one sentence, CR LF.
TEST_F(CheckReportTest, EachFindingIsOneLineOfSeverityFieldAndSentence) {
  const std::string report = Report("Board1");
  ASSERT_FALSE(report.empty());
  ASSERT_EQ(report.substr(report.size() - 2), "\r\n");
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line, '\n');) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    ASSERT_NE(second, std::string::npos) << line;
    EXPECT_EQ(line.find('\t', second + 1), std::string::npos) << line;
    const std::string severity = line.substr(0, first);
    EXPECT_TRUE(severity == "error" || severity == "warning") << line;
    lines.push_back(line);
  }
  auto has = [&lines](const std::string& start) {
    for (const std::string& line : lines) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("error\tmemsz\tA memory size of 0")) << report;
  EXPECT_TRUE(has("error\tos\tThe kernel file 'missing kernel.bin' does not exist")) << report;
}

struct BufferCase {
  const char* label;
  int size;
  bool whole;  // the result is the whole length, nothing written
};

void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.label; }

class CheckBufferTest : public CheckReportTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(CheckBufferTest, CutAtSizeNeverPastIt) {
  const std::string report = Report("Board1");
  ASSERT_GT(report.size(), 8u);
  std::string buffer(report.size() + 8, '#');
  const int result = CheckEmulatorOptions("Board1", buffer.data(), GetParam().size);
  if (GetParam().whole) {
    EXPECT_EQ(result, static_cast<int>(report.size()));
    EXPECT_EQ(buffer, std::string(buffer.size(), '#'));
    return;
  }
  const std::size_t stored = std::min<std::size_t>(GetParam().size, report.size());
  EXPECT_EQ(result, static_cast<int>(stored));
  EXPECT_EQ(buffer.substr(0, stored), report.substr(0, stored));
  EXPECT_EQ(buffer.substr(stored), std::string(buffer.size() - stored, '#'));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CheckBufferTest,
                         ::testing::Values(BufferCase{"Zero", 0, true},
                                           BufferCase{"Negative", -1, true},
                                           BufferCase{"One", 1, false},
                                           BufferCase{"Eight", 8, false},
                                           BufferCase{"Larger", 1 << 20, false}),
                         [](const auto& info) { return info.param.label; });

// No configuration of the name (nor a catalog section of it): nothing to check, length 0.
TEST_F(CheckReportTest, NullOrUnknownNamesGiveNothing) {
  char buffer[16] = "untouched";
  for (const char* name : {static_cast<const char*>(nullptr), "ghost", "arm_qemu", ""}) {
    EXPECT_EQ(CheckEmulatorOptions(name, nullptr, 0), 0) << (name ? name : "NULL");
    EXPECT_EQ(CheckEmulatorOptions(name, buffer, sizeof buffer), 0);
  }
  EXPECT_STREQ(buffer, "untouched");
}

}  // namespace
}  // namespace velmor::test
