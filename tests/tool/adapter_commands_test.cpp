// adapter_commands_test.cpp: adapters, adapter install, adapter rename and ip, with the
// driver's tools played by the helper child in the "drv" folder.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/child/child_program.h"
#include "tests/tool/tool_fixture.h"

namespace velmor::test {
namespace {

// Each test here starts from a refresh tool that reports TapA and TapB, so the counts, refusals
// and name checks below are measured against exactly these two adapters.
class AdapterCommands : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // The doubled backslash hands the helper a backslash and an n, not a line break. The part
    // after "|" is not part of the name: "TapA|first" is expected back as "TapA".
    InstallRefreshTool("TapA|first\\nTapB\\n");
  }
};

TEST_F(AdapterCommands, AdaptersListsTheRefreshToolsNames) {
  Json adapters = VelmorJson({"adapters", "--json"});
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0]["name"], "TapA");
  EXPECT_EQ(adapters[1]["name"], "TapB");
  ToolRun text = Velmor({"adapters"});
  EXPECT_EQ(text.out, "TapA\t(no address)\nTapB\t(no address)\n");
}

TEST_F(AdapterCommands, RenameRefusesWhatItCannotDoAndChecksTheResult) {
  // This listing has TapC in the place of TapA, the picture after a rename that worked.
  InstallToolThatLists("rename", "TapC|first\\nTapB\\n");
  SetIni("tap_rename", "exec", ("rename" + ExecutableSuffix()).c_str());
  ToolRun missing = Velmor({"adapter", "rename", "TapZ", "TapY"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no TAP adapter named 'TapZ'"), std::string::npos) << missing.err;
  ToolRun taken = Velmor({"adapter", "rename", "TapA", "TapB"});
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_NE(taken.err.find("a TAP adapter named 'TapB' exists"), std::string::npos) << taken.err;
  // The refresh tool lists TapA, but no TAP adapter of the platform carries the name, so the
  // library renames nothing: the tool says so rather than report success.
  ToolRun unrenamed = Velmor({"adapter", "rename", "TapA", "TapC"});
  EXPECT_EQ(unrenamed.exit_code, 1);
  EXPECT_NE(unrenamed.err.find("the adapter 'TapA' was not renamed to 'TapC'"), std::string::npos)
      << unrenamed.err;
  // None of the three attempts may start the rename tool, so the run record has to be empty at the
  // end.
  EXPECT_EQ(ReadChildRuns(dir_.File("drv/runs.txt")).size(), 0u);
}

TEST_F(AdapterCommands, InstallRunsTheSectionsToolAndCountsTheAdapters) {
  ToolRun no_tool = Velmor({"adapter", "install", "no_such_section"});
  EXPECT_EQ(no_tool.exit_code, 1);
  EXPECT_NE(no_tool.err.find("no install tool"), std::string::npos) << no_tool.err;

  // A tool that exits with 0 but adds nothing must still fail the command: success is judged by
  // the adapter count, which stays at 2, not by the exit code.
  ASSERT_FALSE(InstallChild(dir_.File("drv"), "idle-install", {"--exit", "0"}).empty());
  SetIni("idle_install", "exec", ("idle-install" + ExecutableSuffix()).c_str());
  ToolRun idle = Velmor({"adapter", "install", "idle_install"});
  EXPECT_EQ(idle.exit_code, 1);
  EXPECT_NE(idle.err.find("still 2 TAP adapters"), std::string::npos) << idle.err;

  // Three names instead of two make the count rise from 2 to 3, which is what turns the same
  // command into a success.
  InstallToolThatLists("install", "TapA\\nTapB\\nTapC\\n");
  SetIni("tap_install", "exec", ("install" + ExecutableSuffix()).c_str());
  SetIni("tap_install", "param", "--quiet");
  ToolRun run = Velmor({"adapter", "install", "tap_install"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("there are now 3"), std::string::npos) << run.out;
  std::vector<ChildRun> runs = ReadChildRuns(dir_.File("drv/runs.txt"));
  ASSERT_EQ(runs.size(), 1u);
  // The section's param value has to arrive as the tool's one argument.
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--quiet"}));
}

TEST_F(AdapterCommands, InstallJsonKeepsTheToolsWordsOffStandardOutput) {
  InstallToolThatLists("install", "TapA\\nTapB\\nTapC\\n", "installing the driver\\n");
  SetIni("tap_install", "exec", ("install" + ExecutableSuffix()).c_str());
  ToolRun run = Velmor({"adapter", "install", "tap_install", "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // With exceptions switched off, text that is not JSON gives a discarded value, so a stray word
  // of the tool shows up as a failed comparison with the output printed.
  Json document = Json::parse(run.out, nullptr, false);
  EXPECT_EQ(document, Json({{"section", "tap_install"}, {"adapters", {"TapA", "TapB", "TapC"}}}))
      << run.out;
  EXPECT_EQ(ReadChildRuns(dir_.File("drv/runs.txt")).size(), 1u);
}

TEST_F(AdapterCommands, IpSaysWhyThereIsNoAddress) {
  ToolRun unassigned = Velmor({"ip", "demo"});
  EXPECT_EQ(unassigned.exit_code, 1);
  EXPECT_NE(unassigned.err.find("has no adapter yet"), std::string::npos) << unassigned.err;
  // The order matters: the first ip call needs a configuration without an adapter, the second one
  // that names an adapter the host lacks.
  ASSERT_EQ(Velmor({"set", "demo", "tap=vmt-none"}).exit_code, 0);
  ToolRun absent = Velmor({"ip", "demo"});
  EXPECT_EQ(absent.exit_code, 1);
  EXPECT_NE(absent.err.find("'vmt-none' of 'demo' does not exist"), std::string::npos)
      << absent.err;
}

}  // namespace
}  // namespace velmor::test
