// interface_posix_test.cpp: what only the Linux build does: a rename is an interface rename,
// which needs the link down and must leave it as it was.
#include <gtest/gtest.h>

#include "netadapter/adapter_rename.h"
#include "tests/netadapter/adapter_test.h"
#include "tests/netadapter/tap_control.h"

namespace velmor::netadapter {
namespace {

using test::AdapterTest;
using test::TestAdapter;

// Renames real interfaces with RenameConnectionWithoutTool and looks at them through the tap
// control functions. A rename that succeeds must keep index, address and link state, tried once
// with the link down and once with it up. One that is refused must leave both names as they were
// and the link up.
class InterfaceRenameTest : public AdapterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InterfaceRenameTest, KeepsTheLinkStateTheIndexAndTheAddress) {
  const bool up = GetParam();
  const TestAdapter& tap = Tap("a", "198.51.100.5");
  ASSERT_EQ(test::tap::SetLinkUp(tap.connection_name, up), "");
  const unsigned index = test::tap::IndexOf(tap.connection_name);
  const std::string new_name = adapters().Name("new");

  RenameConnectionWithoutTool(tap.connection_name, new_name);
  // The same index under the new name shows that this is the same interface and not a new one; 0
  // means that no interface has the old name.
  EXPECT_EQ(test::tap::IndexOf(new_name), index);
  EXPECT_EQ(test::tap::IndexOf(tap.connection_name), 0u);
  EXPECT_EQ(test::tap::IsUp(new_name), up);
  EXPECT_EQ(adapters().FirstAddress(tap),
            std::make_pair(std::string("198.51.100.5"), std::string("255.255.255.0")));
}

INSTANTIATE_TEST_SUITE_P(LinkStates, InterfaceRenameTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Up" : "Down";
                         });

TEST_F(AdapterTest, ARenameTheKernelRefusesLeavesTheInterfaceAsItWas) {
  const TestAdapter& tap = Tap("a");
  const TestAdapter& taken = Tap("b");
  ASSERT_EQ(test::tap::SetLinkUp(tap.connection_name, true), "");
  // Three reasons for a refusal: the name is taken, it holds a space, or it has 16 characters
  // where Linux allows 15 and a NUL.
  RenameConnectionWithoutTool(tap.connection_name, taken.connection_name);
  RenameConnectionWithoutTool(tap.connection_name, "has space");
  RenameConnectionWithoutTool(tap.connection_name, std::string(16, 'x'));
  EXPECT_EQ(adapters().CurrentConnectionName(tap), tap.connection_name);
  // Fails if a refused rename takes the link down and does not raise it again.
  EXPECT_TRUE(test::tap::IsUp(tap.connection_name));
  EXPECT_EQ(adapters().CurrentConnectionName(taken), taken.connection_name);
}

}  // namespace
}  // namespace velmor::netadapter
