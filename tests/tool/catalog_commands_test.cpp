// catalog_commands_test.cpp: catalog and arch on the example's catalog.
#include <gtest/gtest.h>

#include "tests/tool/tool_fixture.h"

namespace velmor::test {
namespace {

using CatalogCommands = ToolTest;

TEST_F(CatalogCommands, CatalogListsEverythingTheHostChoosesFrom) {
  Json catalog = VelmorJson({"catalog", "--json"});
  ASSERT_EQ(catalog["architectures"].size(), 1u);
  const Json& arm = catalog["architectures"][0];
  EXPECT_EQ(arm["name"], "arm");
  EXPECT_EQ(arm["exec"], "qemu-system-arm");
  // The placeholder has to come through unfilled, since the catalog shows templates as they are
  // stored.
  EXPECT_EQ(arm["title"], "QEMU (%s)");
  ASSERT_EQ(arm["targets"].size(), 2u);
  // No blank before "(": the machine names are ones QEMU accepts.
  EXPECT_EQ(arm["targets"][0]["machine"], "vexpress-a9");
  // Parsed values are compared, not text, so the spacing of the tool's JSON does not matter.
  EXPECT_EQ(arm["targets"][0]["cpus"], Json::parse(R"(["cortex-a9"])"));
  EXPECT_EQ(arm["targets"][1]["machine"], "virt");
  EXPECT_EQ(arm["targets"][1]["cpus"].size(), 3u);
  // The index is part of the check: MB has to be the second unit, as lists keep the catalog's
  // order.
  EXPECT_EQ(catalog["memory_units"][1], Json::parse(R"({"name":"MB","suffix":"M"})"));
  EXPECT_EQ(catalog["serial_template"], "-serial %s");
  EXPECT_EQ(catalog["peripheral_types"][0]["template"], "-pflash %s");
  EXPECT_EQ(catalog["driver_versions"], Json::parse(R"(["linux-tuntap"])"));
  EXPECT_EQ(catalog["image_tool"], "qemu_img_tool");

  ToolRun text = Velmor({"catalog"});
  EXPECT_EQ(text.exit_code, 0);
  // The text form shows the whole target, brackets included, and joins the three CPUs counted
  // above with commas.
  EXPECT_NE(text.out.find("target virt(ARM Virtual Machine)  cpus: cortex-a15, cortex-a7, max"),
            std::string::npos)
      << text.out;
}

TEST_F(CatalogCommands, ArchMapsAWholeTargetBack) {
  // The target is one argument, blanks and brackets included, because the lookup compares the
  // whole string.
  ToolRun found = Velmor({"arch", "virt(ARM Virtual Machine)"});
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out, "arm\n");
  EXPECT_EQ(VelmorJson({"arch", "virt(ARM Virtual Machine)", "--json"})["arch"], "arm");
  // The machine name alone is not a target of the catalog.
  ToolRun missing = Velmor({"arch", "virt"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no architecture has the target 'virt'"), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace velmor::test
