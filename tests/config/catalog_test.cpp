// catalog_test.cpp: the catalog queries and their slot arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Velmor.h"
#include "tests/support/test_env.h"

namespace {

// Runs the exported catalog queries on an ini file that the fixture writes before each test, and
// compares whole slots byte for byte against a '#' fill. The data carries its own edge cases:
// "arm" is listed twice, "versatilepb" belongs to two architectures, and [ppc_name] has no entry
// in [arch]. Changing a value here shifts the expected lists and counts below.
const char kCatalog[] =
    "[arch]\r\na=arm\r\nb=mips\r\nc=arm\r\n"
    "[arm_target]\r\nt1=vexpress-a9 (Cortex-A9)\r\nt2=versatilepb\r\n"
    "[mips_target]\r\nt1=malta\r\nt2=versatilepb\r\n"
    "[arm_name]\r\nB1=B1\r\nB2=B2\r\nB3=B3\r\n"
    "[mips_name]\r\nM1=M1\r\n"
    "[ppc_name]\r\nP1=P1\r\n"
    "[arm_cpu]\r\n1=cortex-a9\r\n2=arm926\r\n"
    "[mem_type]\r\n1=KB\r\n2=MB\r\n3=GB\r\n"
    "[serial_type]\r\n1=telnet\r\n2=stdio\r\n"
    "[peri_type]\r\n1=pl110(lcd)\r\n"
    "[tap_version]\r\n1=9.21\r\n2=9.24\r\n";

class CatalogTest : public velmor::test::WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    WriteIni(kCatalog);
  }
};

// Calls a query with slots of the given size, pre-filled with '#', and returns what it stored.
using Query = int (*)(char*, int, int);

struct Listing {
  int result;
  std::vector<std::string> slots;  // each slot's full bytes
};

// The buffer holds slots_present slots, which may be more than the capacity told to the query, so
// a write past the capacity lands in a spare slot and shows up as a lost '#'. The stride must be
// positive, because it sizes the buffer.
Listing RunQuery(Query query, int capacity, int stride, int slots_present) {
  std::vector<char> buffer(static_cast<std::size_t>(slots_present * stride), '#');
  Listing out;
  out.result = query(buffer.data(), capacity, stride);
  for (int i = 0; i < slots_present; ++i) out.slots.emplace_back(&buffer[i * stride], stride);
  return out;
}

// Expected content of a slot: the text cut to stride bytes, the rest NUL. Padded("M1", 8) is "M1"
// and six NULs.
std::string Padded(const std::string& text, int stride) {
  std::string slot = text.substr(0, stride);
  slot.resize(stride, '\0');
  return slot;
}

struct QueryCase {
  const char* label;
  Query query;
  std::vector<std::string> values;
};

// These wrappers fix the architecture argument so that the queries fit the Query pointer type. A
// null architecture asks for the lists of every [arch] entry.
int EnumAll(char* b, int c, int s) { return EnumAllEmulator(nullptr, b, c, s); }
int EnumArm(char* b, int c, int s) { return EnumAllEmulator("arm", b, c, s); }
int EnumPpc(char* b, int c, int s) { return EnumAllEmulator("ppc", b, c, s); }
int TargetsAll(char* b, int c, int s) { return GetEmulatorTarget(nullptr, b, c, s); }
int TargetsMips(char* b, int c, int s) { return GetEmulatorTarget("mips", b, c, s); }
int CpuArm(char* b, int c, int s) { return GetEmulatorCPU("arm", b, c, s); }
int CpuNull(char* b, int c, int s) { return GetEmulatorCPU(nullptr, b, c, s); }

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.label; }

class QueryTable : public CatalogTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryTable, CountsThenListsInFileOrder) {
  const QueryCase& c = GetParam();
  int n = static_cast<int>(c.values.size());
  EXPECT_EQ(c.query(nullptr, 0, 0), n);
  // Without a buffer the query counts, even if a capacity is given.
  EXPECT_EQ(c.query(nullptr, 99, 16), n);
  Listing all = RunQuery(c.query, n + 2, 32, n + 2);
  EXPECT_EQ(all.result, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(all.slots[i], Padded(c.values[i], 32));
  for (int i = n; i < n + 2; ++i) EXPECT_EQ(all.slots[i], std::string(32, '#'));  // untouched
  // With room for one slot the result is the number stored, 1, and no longer the full count n.
  // Lists of fewer than two values cannot be cut this way.
  if (n > 1) {
    Listing cut = RunQuery(c.query, 1, 32, 2);
    EXPECT_EQ(cut.result, 1);
    EXPECT_EQ(cut.slots[0], Padded(c.values[0], 32));
    EXPECT_EQ(cut.slots[1], std::string(32, '#'));
  }
}

// The lists follow the order of [arch]: targets_all takes two targets each for arm, mips and arm
// again, six in all. "ppc" yields nothing although [ppc_name] exists, since [arch] does not list
// it.
INSTANTIATE_TEST_SUITE_P(
    Queries, QueryTable,
    ::testing::Values(
        // "arm" stands twice in "arch", so its lists come twice.
        QueryCase{"enum_all", EnumAll, {"B1", "B2", "B3", "M1", "B1", "B2", "B3"}},
        QueryCase{"enum_arm", EnumArm, {"B1", "B2", "B3", "B1", "B2", "B3"}},
        QueryCase{"enum_unlisted_arch", EnumPpc, {}},
        QueryCase{"targets_all",
                  TargetsAll,
                  {"vexpress-a9 (Cortex-A9)", "versatilepb", "malta", "versatilepb",
                   "vexpress-a9 (Cortex-A9)", "versatilepb"}},
        QueryCase{"targets_mips", TargetsMips, {"malta", "versatilepb"}},
        QueryCase{"cpu", CpuArm, {"cortex-a9", "arm926"}}, QueryCase{"cpu_null", CpuNull, {}},
        QueryCase{"mem", GetMemType, {"KB", "MB", "GB"}},
        QueryCase{"serial", GetSerialType, {"telnet", "stdio"}},
        QueryCase{"peri", GetPeriType, {"pl110(lcd)"}},
        QueryCase{"tap_version", GetTapDrvVer, {"9.21", "9.24"}}),
    [](const auto& info) { return std::string(info.param.label); });

// "KB" fills a 2-byte slot to its last byte, so a reader must stop at the stride and not look for
// a NUL. At stride 3 "telnet" is cut to "tel".
TEST_F(CatalogTest, ValueOfExactlyStrideBytesHasNoNul) {
  Listing l = RunQuery(GetMemType, 3, 2, 3);
  EXPECT_EQ(l.result, 3);
  EXPECT_EQ(l.slots[0], "KB");
  EXPECT_EQ(l.slots[2], "GB");
  Listing cut = RunQuery(GetSerialType, 2, 3, 2);
  EXPECT_EQ(cut.slots[0], "tel");
  EXPECT_EQ(cut.slots[1], "std");
}

// Three names of arm and one of mips fill the four slots, so the second pass over arm finds no
// room; the result is 4, not the full count of 7.
TEST_F(CatalogTest, BufferFullInsideAnArchitecturesListReturnsCapacity) {
  Listing l = RunQuery(EnumAll, 4, 8, 5);
  EXPECT_EQ(l.result, 4);
  EXPECT_EQ(l.slots[3], Padded("M1", 8));
  EXPECT_EQ(l.slots[4], std::string(8, '#'));
}

TEST_F(CatalogTest, BadSizesWriteNothing) {
  for (int capacity : {0, -1, -100}) {
    Listing l = RunQuery(GetMemType, capacity, 8, 2);
    EXPECT_EQ(l.result, 0) << capacity;
    EXPECT_EQ(l.slots[0], std::string(8, '#'));
  }
  // RunQuery cannot size a buffer from these strides, so the test brings its own 64 bytes. Only
  // the untouched bytes are checked here, not the results.
  for (int stride : {0, -8}) {
    std::vector<char> buffer(64, '#');
    GetMemType(buffer.data(), 3, stride);
    EnumAllEmulator(nullptr, buffer.data(), 3, stride);
    EXPECT_EQ(std::string(buffer.data(), 64), std::string(64, '#')) << stride;
  }
}

TEST_F(CatalogTest, GetArchFindsTheFirstArchitectureWithTheTarget) {
  char arch[8];
  std::memset(arch, '#', sizeof arch);
  // Both arm and mips list "versatilepb"; arm comes first in [arch] and wins.
  EXPECT_EQ(GetArch("versatilepb", arch, sizeof arch), 1);
  EXPECT_EQ(std::string(arch, 8), std::string("arm\0\0\0\0\0", 8));
  EXPECT_EQ(GetArch("malta", arch, sizeof arch), 1);
  EXPECT_STREQ(arch, "mips");
}

TEST_F(CatalogTest, GetArchMissesLeaveTheBufferAlone) {
  char arch[8];
  std::memset(arch, '#', sizeof arch);
  EXPECT_EQ(GetArch("vexpress-a9", arch, sizeof arch), 0);  // without its description
  EXPECT_EQ(GetArch("VERSATILEPB", arch, sizeof arch), 0);
  EXPECT_EQ(GetArch(nullptr, arch, sizeof arch), 0);
  EXPECT_EQ(std::string(arch, 8), std::string(8, '#'));
  // The result says whether the target was found, not whether anything was written.
  EXPECT_EQ(GetArch("malta", nullptr, 8), 1);  // found: nothing to write into
  EXPECT_EQ(GetArch("malta", arch, 0), 1);
  EXPECT_EQ(GetArch("malta", arch, -3), 1);
  EXPECT_EQ(std::string(arch, 8), std::string(8, '#'));
  // Two bytes hold "mi" without a NUL, hence the comparison by length.
  EXPECT_EQ(GetArch("malta", arch, 2), 1);
  EXPECT_EQ(std::string(arch, 2), "mi");
}

// Stands outside the CatalogTest fixture because that one writes an ini file, and here the work
// directory must stay without one.
TEST(CatalogWithoutFile, ListsNothing) {
  velmor::test::TempDir dir;
  SetCurrentWorkPath(dir.path().c_str());
  char slot[8] = "keep";
  EXPECT_EQ(GetMemType(slot, 1, 8), 0);
  EXPECT_EQ(EnumAllEmulator(nullptr, slot, 1, 8), 0);
  EXPECT_EQ(GetArch("x", slot, 8), 0);
  EXPECT_STREQ(slot, "keep");
  SetCurrentWorkPath(nullptr);
}

}  // namespace
