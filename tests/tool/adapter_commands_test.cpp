// adapter_commands_test.cpp: adapters, adapter install, adapter rename and ip, with the
// driver's tools played by the helper child in the "drv" folder.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/child/child_program.h"
#include "tests/tool/tool_fixture.h"

namespace velmor::test {
namespace {

// Runs the tool's adapter and ip commands and checks the exit code, the words on either output
// stream and which helper tools really ran. Every test starts from a refresh tool that reports two
// adapters, TapA and TapB, so the counts in the expected messages build on two. A test that needs
// a driver tool installs a fake one first, then points the exec key of an ini section at it, and
// only then calls the command. The runs recorded in drv/runs.txt afterwards tell a refusal before
// the tool from one after it.
class AdapterCommands : public ToolTest {
 protected:
  // Googletest calls only the most derived SetUp, so the base one must be called here, and before
  // the refresh tool is installed on top of what it prepares.
  void SetUp() override {
    ToolTest::SetUp();
    // The doubled backslash hands the helper a backslash and an n, not a line break. The bar ends
    // the name: "TapA|first" is listed as TapA.
    InstallRefreshTool("TapA|first\\nTapB\\n");
  }
};

TEST_F(AdapterCommands, AdaptersListsTheRefreshToolsNames) {
  Json adapters = VelmorJson({"adapters", "--json"});
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0]["name"], "TapA");
  EXPECT_EQ(adapters[1]["name"], "TapB");
  ToolRun text = Velmor({"adapters"});
  // The text form separates name and address by a tab and keeps a line for an adapter without an
  // address.
  EXPECT_EQ(text.out, "TapA\t(no address)\nTapB\t(no address)\n");
}

TEST_F(AdapterCommands, RenameRefusesWhatItCannotDoAndChecksTheResult) {
  // This tool would list TapC in place of TapA, as after a rename that worked, so running it could
  // hide a false success. The last check expects that it never ran.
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
  // Zero runs covers all three attempts, the third one included, which passes both name checks.
  EXPECT_EQ(ReadChildRuns(dir_.File("drv/runs.txt")).size(), 0u);
}

TEST_F(AdapterCommands, InstallRunsTheSectionsToolAndCountsTheAdapters) {
  ToolRun no_tool = Velmor({"adapter", "install", "no_such_section"});
  EXPECT_EQ(no_tool.exit_code, 1);
  EXPECT_NE(no_tool.err.find("no install tool"), std::string::npos) << no_tool.err;

  // This tool exits with 0 but leaves the list at TapA and TapB. The command must still fail,
  // because success is judged by the number of adapters and not by the tool's exit code.
  ASSERT_FALSE(InstallChild(dir_.File("drv"), "idle-install", {"--exit", "0"}).empty());
  SetIni("idle_install", "exec", ("idle-install" + ExecutableSuffix()).c_str());
  ToolRun idle = Velmor({"adapter", "install", "idle_install"});
  EXPECT_EQ(idle.exit_code, 1);
  EXPECT_NE(idle.err.find("still 2 TAP adapters"), std::string::npos) << idle.err;

  // Three names against the two from SetUp: the count grows, so this install succeeds.
  InstallToolThatLists("install", "TapA\\nTapB\\nTapC\\n");
  SetIni("tap_install", "exec", ("install" + ExecutableSuffix()).c_str());
  SetIni("tap_install", "param", "--quiet");
  ToolRun run = Velmor({"adapter", "install", "tap_install"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("there are now 3"), std::string::npos) << run.out;
  std::vector<ChildRun> runs = ReadChildRuns(dir_.File("drv/runs.txt"));
  // The idle tool's run is not in this file, so one entry means the listing tool ran exactly once.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--quiet"}));
}

TEST_F(AdapterCommands, InstallJsonKeepsTheToolsWordsOffStandardOutput) {
  // The third argument is text the tool prints while it runs. If it reached standard output, the
  // document there would no longer parse.
  InstallToolThatLists("install", "TapA\\nTapB\\nTapC\\n", "installing the driver\\n");
  SetIni("tap_install", "exec", ("install" + ExecutableSuffix()).c_str());
  ToolRun run = Velmor({"adapter", "install", "tap_install", "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // With exceptions turned off, text that is not JSON gives a discarded value, which equals no
  // object, so the comparison below fails and shows the output instead of throwing.
  Json document = Json::parse(run.out, nullptr, false);
  EXPECT_EQ(document, Json({{"section", "tap_install"}, {"adapters", {"TapA", "TapB", "TapC"}}}))
      << run.out;
  EXPECT_EQ(ReadChildRuns(dir_.File("drv/runs.txt")).size(), 1u);
}

TEST_F(AdapterCommands, InstallForAUserRefusesWhatItCannotDo) {
  ToolRun none = Velmor({"adapter", "install", "--for", "nobody", "--count", "0"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("--count must be 1 or more"), std::string::npos) << none.err;
  ToolRun neither = Velmor({"adapter", "install"});
  EXPECT_EQ(neither.exit_code, 1);
  EXPECT_NE(neither.err.find("give the install SECTION, or --for USER"), std::string::npos)
      << neither.err;
#ifndef _WIN32
  // Linux makes the adapters itself, with the catalog's networks.
  ToolRun section = Velmor({"adapter", "install", "tap_install", "--for", "nobody"});
  EXPECT_EQ(section.exit_code, 1);
  EXPECT_NE(section.err.find("takes no section here"), std::string::npos) << section.err;
#endif
  // None of the refusals above may have changed the adapters: the two from SetUp remain.
  EXPECT_EQ(VelmorJson({"adapters", "--json"}).size(), 2u);
}

#ifdef _WIN32
// Windows: the words of the one-time set-up run the catalog's install tool as administrator,
// once for each adapter, each run to add one.
TEST_F(AdapterCommands, InstallForAUserRunsTheCatalogsToolForEachAdapter) {
  // The tool is found in two steps: ver in [tap_default] names a section, and exec in that section
  // names the program. An empty ver breaks the first step.
  SetIni("tap_default", "ver", "");
  ToolRun unnamed = Velmor({"adapter", "install", "--for", "nobody"});
  EXPECT_EQ(unnamed.exit_code, 1);
  EXPECT_NE(unnamed.err.find("no install tool"), std::string::npos) << unnamed.err;

  SetIni("tap_default", "ver", "tap_install");
  InstallToolThatLists("install", "TapA\\nTapB\\nTapC\\n");
  SetIni("tap_install", "exec", ("install" + ExecutableSuffix()).c_str());
  SetIni("tap_install", "param", "--quiet");
  // Without --count one adapter is asked for, hence "1 of 1", and the total goes from 2 to 3.
  ToolRun once = Velmor({"adapter", "install", "--for", "nobody"});
  EXPECT_EQ(once.exit_code, 0) << once.err;
  EXPECT_EQ(once.out, "installed 1 TAP adapter for every user; there are now 3\n");
  EXPECT_NE(once.err.find("as administrator (1 of 1)"), std::string::npos) << once.err;
  std::vector<ChildRun> runs = ReadChildRuns(dir_.File("drv/runs.txt"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--quiet"}));

  // The tool lists the same three adapters again: this run made none, and the rest are not run.
  ToolRun twice = Velmor({"adapter", "install", "--for", "nobody", "--count", "2", "--json"});
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_NE(twice.err.find("as administrator (1 of 2)"), std::string::npos) << twice.err;
  EXPECT_NE(twice.err.find("made no adapter"), std::string::npos) << twice.err;
  // A failed install prints no partial JSON, even with --json.
  EXPECT_EQ(twice.out, "");
  // One run from the first command and one from the second. Had the second gone on to its "2 of
  // 2", there would be three.
  EXPECT_EQ(ReadChildRuns(dir_.File("drv/runs.txt")).size(), 2u);
}
#endif

TEST_F(AdapterCommands, IpSaysWhyThereIsNoAddress) {
  ToolRun unassigned = Velmor({"ip", "demo"});
  EXPECT_EQ(unassigned.exit_code, 1);
  EXPECT_NE(unassigned.err.find("has no adapter yet"), std::string::npos) << unassigned.err;
  // An assertion, because the next message depends on it: with a name stored, the reason changes
  // from no adapter assigned to an assigned one that the host lacks.
  ASSERT_EQ(Velmor({"set", "demo", "tap=vmt-none"}).exit_code, 0);
  ToolRun absent = Velmor({"ip", "demo"});
  EXPECT_EQ(absent.exit_code, 1);
  EXPECT_NE(absent.err.find("'vmt-none' of 'demo' does not exist"), std::string::npos)
      << absent.err;
}

}  // namespace
}  // namespace velmor::test
