// run_command_test.cpp: what `velmor run` refuses before it reaches a guest, each with a
// sentence and exit code 1, the folder left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace velmor::test {
namespace {

// Gives the tool a row of bad `run` requests and checks that each is turned down without side
// effects. SetUp first puts a plain file in the test's folder as the host program, so a case fails
// for its own reason and not for a missing program. The table's test then sets demo's kernel
// command line, runs the tool, and compares its exit code, both outputs and a picture of the
// folder. The port test looks at the exit code alone.
class RunCommand : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    ASSERT_TRUE(WriteFileBytes(dir_.File("prog"), "a program built on the host"));
  }
};

TEST_F(RunCommand, RefusesWhatCannotRunWithASentence) {
  const struct {
    const char* what;
    const char* kernel_command_line;  // nullptr: as the example has it
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {"a program missing on the host",
       "guest_ip=192.168.7.2",
       {"run", "demo", "nowhere/prog"},
       "no program 'nowhere/prog' on the host"},
      {"a folder for a program", "guest_ip=192.168.7.2", {"run", "demo", "."}, "no program '.'"},
      {"an unknown configuration",
       "guest_ip=192.168.7.2",
       {"run", "nosuch", "prog"},
       "no configuration named 'nosuch'"},
      {"no guest address",
       "console=ttyAMA0",
       {"run", "demo", "prog"},
       "'demo' has no guest address"},
      {"a guest_ip that is no address",
       "console=ttyAMA0 guest_ip=192.168.7",
       {"run", "demo", "prog"},
       "guest_ip=192.168.7 is no IPv4 address"},
      {"the kernel's ip= without a fixed address",
       "ip=dhcp",
       {"run", "demo", "prog"},
       "names no fixed address"},
      {"a board that does not run",
       "console=ttyAMA0 guest_ip=192.168.7.2",
       {"run", "demo", "prog", "an argument"},
       "no emulator of 'demo' runs"},
      {"a board that does not run, found by the kernel's ip=",
       "ip=192.168.7.2::192.168.7.1:255.255.255.0::eth0:off",
       {"run", "--debug", "2345", "demo", "prog"},
       "no emulator of 'demo' runs"},
      // Every word after PROGRAM is the program's: none is taken for the tool's own option.
      {"the tool's options after PROGRAM",
       "console=ttyAMA0 guest_ip=192.168.7.2",
       {"run", "demo", "prog", "--json", "--debug", "99999", "--help", "--", "-C", "x"},
       "no emulator of 'demo' runs"},
      {"a program built for the host",
       "console=ttyAMA0 guest_ip=192.168.7.2",
       {"run", "demo", "host-program"},
       "build it with the cross compiler (arm-linux-gnueabihf-gcc)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetIni("demo", "knlcmd", c.kernel_command_line);
    const FolderPicture before = PictureOf(dir_.path());
    // The program as a path of its own: the tool runs in the test's current folder.
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      if (argument == "prog") argument = dir_.File("prog");
      // The tool itself is a program for the host's processor.
      if (argument == "host-program") argument = VELMOR_TOOL_PROGRAM;
    }
    const ToolRun run = Velmor(arguments);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(PictureOf(dir_.path()), before);
  }
}

TEST_F(RunCommand, WithoutAProgramItIsWrongUsageAndTheHelpShowsTheProgramsWords) {
  const ToolRun run = Velmor({"run", "demo"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("NAME PROGRAM [ARG...]"), std::string::npos) << run.err;
  const ToolRun help = Velmor({"run", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: velmor run [OPTIONS] NAME PROGRAM [ARG...]"), std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("--debug PORT "), std::string::npos) << help.out;
}

TEST_F(RunCommand, RefusesADebugPortOutsideThePortRange) {
  // 0 and 65536 lie just outside 1 to 65535, and "x" is no number. They end with 2, not with the 1
  // of the refusals above.
  for (const char* port : {"0", "65536", "x"}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(Velmor({"run", "--debug", port, "demo", dir_.File("prog")}).exit_code, 2);
  }
}

}  // namespace
}  // namespace velmor::test
