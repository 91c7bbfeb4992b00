// address_parse_test.cpp: which texts are addresses, and when two settings share a network.
#include <gtest/gtest.h>

#include "netadapter/adapter_address.h"

namespace velmor::netadapter {
namespace {

// Settles which texts count as an IPv4 address and when two pairs of address and mask share a
// network. ParseDottedIpv4 puts the first part into the highest byte and gives an empty optional
// for a text it refuses. SameNetwork applies to each address the mask of its own side and compares
// the results.
TEST(ParseDottedIpv4Test, DottedAddresses) {
  EXPECT_EQ(ParseDottedIpv4("192.168.1.5"), 0xC0A80105u);
  EXPECT_EQ(ParseDottedIpv4("0.0.0.0"), 0u);
  EXPECT_EQ(ParseDottedIpv4("255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(ParseDottedIpv4("10.0.0.1"), 0x0A000001u);
}

class NotAnAddressTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NotAnAddressTest, IsRefused) { EXPECT_EQ(ParseDottedIpv4(GetParam()), std::nullopt); }

// Only four plain decimal parts from 0 to 255 pass. Leading zeros, hexadecimal parts and short
// forms such as 127.1 are refused, though inet_aton accepts them, and so is any text around a
// complete address.
INSTANTIATE_TEST_SUITE_P(Texts, NotAnAddressTest,
                         ::testing::Values("", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.1000",
                                           "01.2.3.4", "1.2.3.04", "0x7f.0.0.1", "127.1",
                                           " 1.2.3.4", "1.2.3.4 ", "1.2..4", "1.2.3.", ".1.2.3",
                                           "+1.2.3.4", "-1.2.3.4", "a.b.c.d", "1.2.3.4\" static",
                                           "4294967295"));

TEST(SameNetworkTest, OnlyTheNetworkPartCounts) {
  EXPECT_TRUE(SameNetwork("192.168.1.5", "255.255.255.0", "192.168.1.10", "255.255.255.0"));
  EXPECT_FALSE(SameNetwork("192.168.1.5", "255.255.255.0", "192.168.2.1", "255.255.255.0"));
  // Both sides come to 10.0.0.0.
  EXPECT_TRUE(SameNetwork("10.1.2.3", "255.0.0.0", "10.200.0.1", "255.0.0.0"));
  // Each side's own mask: 192.168.1.0 against 192.168.1.128.
  EXPECT_FALSE(SameNetwork("192.168.1.5", "255.255.255.0", "192.168.1.130", "255.255.255.128"));
  // 99 is below 128, so the narrower network on the right also starts at 192.168.1.0.
  EXPECT_TRUE(SameNetwork("192.168.1.5", "255.255.255.0", "192.168.1.99", "255.255.255.128"));
}

TEST(SameNetworkTest, ATextThatIsNoAddressCountsAsAllOnes) {
  EXPECT_TRUE(SameNetwork("", "", "255.255.255.255", "255.255.255.255"));
  EXPECT_FALSE(SameNetwork("", "", "192.168.1.5", "255.255.255.0"));
}

}  // namespace
}  // namespace velmor::netadapter
