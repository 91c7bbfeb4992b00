// adapter_scope_test.cpp: renames and address changes reach TAP adapters only; a configuration
// that names the host's own connection leaves it as it is and starts no tool for it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "Velmor.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_rename.h"
#include "tests/netadapter/adapter_test.h"
#include "tests/support/child/child_program.h"

namespace velmor::netadapter {
namespace {

using test::AdapterTest;
using test::AddressWatch;
using test::TestAdapter;
using test::TestAdapters;

// Documentation networks, which no machine uses.
constexpr char kAddress[] = "198.51.100.5";
constexpr char kOtherNetwork[] = "203.0.113.1";
constexpr char kMask[] = "255.255.255.0";

// A kind of adapter that is not a TAP adapter.
struct OtherAdapterCase {
  // Also becomes the end of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* label;
  // Gives null when the adapter cannot be made, which Other() turns into an exception.
  std::function<const TestAdapter*(TestAdapters&, const std::string& name)> make;
};

// GoogleTest finds this function by argument-dependent lookup; without it a failure would print
// the struct as raw bytes.
void PrintTo(const OtherAdapterCase& c, std::ostream* out) { *out << c.label; }

class OtherAdapterTest : public AdapterTest,
                         public ::testing::WithParamInterface<OtherAdapterCase> {
 protected:
  // Throws because GoogleTest's fatal assertions work only in functions that return void; the
  // exception ends the test as failed.
  const TestAdapter& Other() {
    const TestAdapter* adapter = GetParam().make(adapters(), adapters().Name("other"));
    if (adapter == nullptr) throw std::runtime_error("no test adapter");
    return *adapter;
  }

  // A rename tool in "drv" that records every run into the returned file.
  std::string RenameTool() {
    const std::string drv = dir_.File("drv");
    std::filesystem::create_directory(std::filesystem::u8path(drv));
    const std::string runs = dir_.File("runs.txt");
    // An empty result means that the helper could not be installed.
    EXPECT_NE(test::InstallChild(drv, "rename", {"--record", runs}), "");
    WriteIni("[tap_rename]\nexec=rename" + test::ExecutableSuffix() + "\n");
    return runs;
  }
};

TEST_P(OtherAdapterTest, IsNotRenamedWithoutATool) {
  const TestAdapter& other = Other();
  const TestAdapter& tap = Tap("tap");
  // Both entry points must refuse: a check made in the public call alone would let the direct call
  // on the next line rename the adapter.
  ReNameTapNetWork(other.connection_name.c_str(), adapters().Name("new").c_str());
  RenameConnectionWithoutTool(other.connection_name, adapters().Name("new"));
  EXPECT_EQ(adapters().CurrentConnectionName(other), other.connection_name);

  // The same call on the TAP adapter beside it does rename.
  const std::string new_name = adapters().Name("new");
  ReNameTapNetWork(tap.connection_name.c_str(), new_name.c_str());
  EXPECT_EQ(adapters().CurrentConnectionName(tap), new_name);
}

TEST_P(OtherAdapterTest, StartsNoRenameTool) {
  const TestAdapter& other = Other();
  const TestAdapter& tap = Tap("tap");
  const std::string runs = RenameTool();
  ReNameTapNetWork(other.connection_name.c_str(), adapters().Name("new").c_str());
  // An empty record could also come from a tool that cannot run or record, which is why the TAP
  // rename below uses the same tool and must leave one run.
  EXPECT_TRUE(test::ReadChildRuns(runs).empty()) << "the rename tool was started";

  ReNameTapNetWork(tap.connection_name.c_str(), adapters().Name("new").c_str());
  EXPECT_EQ(test::ReadChildRuns(runs).size(), 1u);
}

// Each case holds a function and not an adapter, because the cases are built when the tests are
// registered, before any SetUp has made an adapter set.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OtherAdapterTest,
    ::testing::Values(OtherAdapterCase{"Ethernet",
                                       [](TestAdapters& adapters, const std::string& name) {
                                         return adapters.AddEthernet(name);
                                       }},
                      OtherAdapterCase{"NotOfTheTapComponent",
                                       [](TestAdapters& adapters, const std::string& name) {
                                         return adapters.AddNonTap(name);
                                       }}),
    [](const ::testing::TestParamInfo<OtherAdapterCase>& info) { return info.param.label; });

class EthernetAddressTest : public AdapterTest {
 protected:
  // The adapter starts out with kAddress, a known value against which both an unwanted change and
  // the reported address can be checked.
  const TestAdapter& Ethernet() {
    const TestAdapter* adapter = adapters().AddEthernet(adapters().Name("eth"), kAddress);
    if (adapter == nullptr) throw std::runtime_error("no test adapter");
    return *adapter;
  }
};

TEST_F(EthernetAddressTest, IsNotReaddressedAndNothingIsStarted) {
  const TestAdapter& ethernet = Ethernet();
  // Made before the call so that it covers all of it; the question whether anything changed comes
  // afterwards.
  AddressWatch watch(adapters(), ethernet);
  SetAdapterAddress(ethernet.connection_name, kOtherNetwork, kMask);
  watch.ExpectUnchanged();
}

TEST_F(EthernetAddressTest, ItsAddressIsStillReported) {
  const TestAdapter& ethernet = Ethernet();
  // The lookup by name also finds adapters that are not TAP, so the refusal in the test above does
  // not come from an unknown name.
  ASSERT_TRUE(FindAdapterByConnectionName(ethernet.connection_name));
  WriteIni("[board1]\narch=arm\ntap=" + ethernet.connection_name + "\n");
  char buffer[32];
  // With no NUL in the buffer beforehand, the string comparison below passes only if the call
  // wrote the address and its terminator.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("board1", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, kAddress);
}

}  // namespace
}  // namespace velmor::netadapter
