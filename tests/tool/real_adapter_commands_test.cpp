// real_adapter_commands_test.cpp: adapters, ip and adapter rename on TAP adapters the test makes
// (Linux: in its own network namespace, which the tool it starts shares; Wine: Linux devices
// with their registry entries, under the adapter tests' mutex), with no adapter tools at all.
#include <gtest/gtest.h>

#include <optional>

#include "tests/netadapter/test_adapters.h"
#include "tests/tool/tool_fixture.h"

namespace velmor::test {
namespace {

class RealAdapterCommands : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    const std::string reason = AdaptersUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    adapters_.emplace();
  }
  void TearDown() override { adapters_.reset(); }
  std::optional<TestAdapters> adapters_;
};

TEST_F(RealAdapterCommands, AdaptersIpAndRenameOnARealAdapter) {
  const TestAdapter* tap = adapters_->AddTap(adapters_->Name("t"), "10.77.3.1", 24);
  ASSERT_NE(tap, nullptr);
  Json listed = VelmorJson({"adapters", "--json"});
  bool found = false;
  for (const Json& adapter : listed) {
    if (adapter["name"] == tap->connection_name) {
      found = true;
      EXPECT_EQ(adapter["address"], "10.77.3.1");
      EXPECT_EQ(adapter["mask"], "255.255.255.0");
    }
  }
  EXPECT_TRUE(found) << listed.dump(2);

  ASSERT_EQ(Velmor({"set", "demo", "tap=" + tap->connection_name}).exit_code, 0);
  ToolRun ip = Velmor({"ip", "demo"});
  EXPECT_EQ(ip.exit_code, 0) << ip.err;
  EXPECT_EQ(ip.out, "10.77.3.1\n");

  std::string renamed = adapters_->Name("r");
  ToolRun rename = Velmor({"adapter", "rename", tap->connection_name, renamed});
  EXPECT_EQ(rename.exit_code, 0) << rename.err;
  EXPECT_EQ(rename.out, "renamed '" + tap->connection_name + "' to '" + renamed + "'\n");
  EXPECT_EQ(adapters_->CurrentConnectionName(*tap), renamed);
}

}  // namespace
}  // namespace velmor::test
