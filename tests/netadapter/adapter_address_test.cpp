// adapter_address_test.cpp: the address of real adapters, looked up by connection name, asked
// for through a configuration, and changed into another network.
#include "netadapter/adapter_address.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Velmor.h"
#include "tests/netadapter/adapter_test.h"

namespace velmor::netadapter {
namespace {

using test::AdapterTest;
using test::AddressWatch;
using test::TestAdapter;

// Documentation networks, which no machine uses.
constexpr char kAddress[] = "198.51.100.5";
constexpr char kMask[] = "255.255.255.0";
constexpr char kOtherNetwork[] = "203.0.113.1";

class AdapterAddressTest : public AdapterTest {};

TEST_F(AdapterAddressTest, FindsTheAdapterByItsConnectionName) {
  // A second adapter with another address is present so that a lookup ignoring the name could
  // return the wrong one and be noticed.
  Tap("a", "198.51.100.77");
  const TestAdapter& tap = Tap("b", kAddress);
  const std::optional<AdapterAddress> found = FindAdapterByConnectionName(tap.connection_name);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->address, kAddress);
  EXPECT_EQ(found->mask, kMask);
  EXPECT_EQ(found->instance_id, tap.instance_id);
}

TEST_F(AdapterAddressTest, OnlyTheExactNameIsFound) {
  const TestAdapter& tap = Tap("a", kAddress);
  std::string upper = tap.connection_name;
  // This only tests case if the name does not already begin with a capital V; otherwise it would
  // be the adapter's own name and be found.
  upper[0] = 'V';
  EXPECT_FALSE(FindAdapterByConnectionName(upper));
  EXPECT_FALSE(FindAdapterByConnectionName(adapters().Name("none")));
  // The real name is a prefix of this one, so a lookup that compared only the leading part, or cut
  // a long name short, would match here.
  EXPECT_FALSE(FindAdapterByConnectionName(tap.connection_name + std::string(300, 'x')));
}

TEST_F(AdapterAddressTest, OnlyTheFirstAddressCounts) {
  const TestAdapter& tap = Tap("a", kAddress);
  ASSERT_TRUE(adapters().AddAddress(tap, "203.0.113.9", 16));
  const std::optional<AdapterAddress> found = FindAdapterByConnectionName(tap.connection_name);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->address, kAddress);
  EXPECT_EQ(found->mask, kMask);
}

// Having no address is not the same as not being found: the lookup still yields a result, with
// zeros in both fields.
TEST_F(AdapterAddressTest, AnAdapterWithoutAddressShowsZeros) {
  const TestAdapter& tap = Tap("a");
  const std::optional<AdapterAddress> found = FindAdapterByConnectionName(tap.connection_name);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->address, "0.0.0.0");
  EXPECT_EQ(found->mask, "0.0.0.0");
}

TEST_F(AdapterAddressTest, ConfigurationAddressGoesIntoTheHostBuffer) {
  const TestAdapter& tap = Tap("a", kAddress);
  WriteIni("[board1]\narch=arm\ntap=" + tap.connection_name + "\n");
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("board1", buffer, sizeof buffer), 1);
  // The whole buffer is compared, not just the string: the 12 characters of the address are
  // followed by 20 NULs, so the call must overwrite every '#' up to the given size.
  EXPECT_EQ(std::string(buffer, sizeof buffer),
            std::string(kAddress) + std::string(sizeof buffer - std::strlen(kAddress), '\0'));

  // Exactly as long as the buffer: no room for the NUL, and nothing written after it.
  std::memset(buffer, '#', sizeof buffer);
  // With a size of 12 the call still succeeds but leaves the text unterminated, so a caller must
  // not read such a buffer as a C string. The 13th byte must still be '#'.
  const int exact = static_cast<int>(std::strlen(kAddress));
  EXPECT_EQ(GetEmulatorTapNetWorkIP("board1", buffer, exact), 1);
  EXPECT_EQ(std::string(buffer, exact + 1), std::string(kAddress) + "#");
}

TEST_F(AdapterAddressTest, ConfigurationAddressLeavesTheBufferWhenNothingIsFound) {
  Tap("a", kAddress);
  // Here board1 names an adapter that does not exist, and board2 has no tap entry at all.
  WriteIni("[board1]\ntap=" + adapters().Name("none") + "\n[board2]\narch=arm\n");
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("board1", buffer, sizeof buffer), 0);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("board2", buffer, sizeof buffer), 0);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("unknown", buffer, sizeof buffer), 0);
  EXPECT_EQ(GetEmulatorTapNetWorkIP(nullptr, buffer, sizeof buffer), 0);
  // One check serves all four calls, since the buffer is not refilled between them.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
}

TEST_F(AdapterAddressTest, ConfigurationAddressRefusesBadBuffers) {
  const TestAdapter& tap = Tap("a", kAddress);
  // The configuration and its adapter are valid, so each 0 below can only come from the buffer or
  // its size.
  WriteIni("[board1]\ntap=" + tap.connection_name + "\n");
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("board1", nullptr, 16), 0);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("board1", buffer, 0), 0);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("board1", buffer, -1), 0);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
}

// The pointers are not owned; the cases use literals and constants that live for the whole run.
// Labels become part of the test names, so they must be unique within a suite and hold only
// letters, digits or underscores.
struct AddressCase {
  const char* label;
  const char* address;
  const char* mask;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AddressCase; without it a failing case would be printed as raw bytes.
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.label; }

std::string Label(const ::testing::TestParamInfo<AddressCase>& info) { return info.param.label; }

// Values are bound to a suite and run through each of its TEST_P bodies, so every expected outcome
// has its own fixture class.
class SameNetworkRequestTest : public AdapterTest,
                               public ::testing::WithParamInterface<AddressCase> {};

TEST_P(SameNetworkRequestTest, ChangesNothing) {
  const TestAdapter& tap = Tap("a", kAddress);
  AddressWatch watch(adapters(), tap);
  SetAdapterAddress(tap.connection_name, GetParam().address, GetParam().mask);
  watch.ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Requests, SameNetworkRequestTest,
                         ::testing::Values(AddressCase{"OtherHost", "198.51.100.10", kMask},
                                           AddressCase{"SameAddress", kAddress, kMask},
                                           AddressCase{"NarrowerMaskSameNetwork", "198.51.100.99",
                                                       "255.255.255.128"}),
                         Label);

class OtherNetworkRequestTest : public AdapterTest,
                                public ::testing::WithParamInterface<AddressCase> {};

TEST_P(OtherNetworkRequestTest, PutsTheAdapterIntoIt) {
  const TestAdapter& tap = Tap("a", kAddress);
  AddressWatch watch(adapters(), tap);
  SetAdapterAddress(tap.connection_name, GetParam().address, GetParam().mask);
  watch.ExpectChangedTo(GetParam().address, GetParam().mask);
}

INSTANTIATE_TEST_SUITE_P(Requests, OtherNetworkRequestTest,
                         ::testing::Values(AddressCase{"OtherNetwork", kOtherNetwork, kMask},
                                           AddressCase{"NarrowerMask", "198.51.100.130",
                                                       "255.255.255.128"}),
                         Label);

class NotAnAddressRequestTest : public AdapterTest,
                                public ::testing::WithParamInterface<AddressCase> {};

TEST_P(NotAnAddressRequestTest, ChangesNothingAndStartsNothing) {
  const TestAdapter& tap = Tap("a", kAddress);
  AddressWatch watch(adapters(), tap);
  SetAdapterAddress(tap.connection_name, GetParam().address, GetParam().mask);
  // The write is also called directly, by instance id, so it has to refuse bad text itself and not
  // rely on the checks made on the way through SetAdapterAddress.
  WriteInterfaceAddress(tap.instance_id, GetParam().address, GetParam().mask);
  watch.ExpectUnchanged();
}

// Apart from the empty address, the values point to 203.0.113, so a lenient reading would move the
// adapter and be seen. Some parsers do accept such forms: inet_aton takes three parts,
// hexadecimal, and a leading zero as octal. The text after the quote or the blank must make the
// whole value invalid, not be cut off.
INSTANTIATE_TEST_SUITE_P(
    Requests, NotAnAddressRequestTest,
    ::testing::Values(AddressCase{"EmptyAddress", "", kMask},
                      AddressCase{"EmptyMask", kOtherNetwork, ""},
                      AddressCase{"ThreeParts", "203.0.113", kMask},
                      AddressCase{"FiveParts", "203.0.113.1.5", kMask},
                      AddressCase{"PartTooLarge", "203.0.113.256", kMask},
                      AddressCase{"Hexadecimal", "0xCB.0.113.1", kMask},
                      AddressCase{"LeadingZero", "203.0.113.01", kMask},
                      AddressCase{"Blank", " 203.0.113.1", kMask},
                      AddressCase{"QuoteAndMore", "203.0.113.1\" 1.1.1.1", kMask},
                      AddressCase{"BadMask", kOtherNetwork, "255.255.255.0 x"}),
    Label);

TEST_F(AdapterAddressTest, AnUnknownConnectionNameChangesNothing) {
  const TestAdapter& tap = Tap("a", kAddress);
  AddressWatch watch(adapters(), tap);
  // The requested address and mask are valid and would change the network, so only the name can
  // stop the request. An empty name must not stand for any adapter either.
  SetAdapterAddress(adapters().Name("none"), kOtherNetwork, kMask);
  SetAdapterAddress("", kOtherNetwork, kMask);
  watch.ExpectUnchanged();
}

}  // namespace
}  // namespace velmor::netadapter
