// copy_commands_test.cpp: new NAME --from OTHER on a copy of the example: the network the copy
// gets, the files renamed after it, the guest address moved with it, the words given after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/tool/tool_fixture.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velmor::test {
namespace {

using CopyCommands = ToolTest;

// Section, key, value (nullptr deletes the key).
struct Change {
  const char* section;
  const char* key;
  const char* value;
};

// The example's board in a network no test host uses: 10.213.7.1/24 through [tap_default].
const std::vector<Change> kBase = {
    {"tap_default", "ip", "10.213.7.1"},
    {"tap_default", "mask", "255.255.255.0"},
    {"demo", "knlcmd", "console=ttyAMA0 guest_ip=10.213.7.2 xguest_ip=10.213.7.9"},
};

// The example's console as a TCP port (its Windows form).
const Change kTcpConsole = {"demo", "peri_param0",
                            "host=127.0.0.1,port=7730,logfile=demo-serial.log"};

// A second configuration of the folder in the network given.
std::vector<Change> Board(const char* name, const char* ip, const char* mask) {
  return {{"arm_name", name, name},
          {name, "arch", "arm"},
          {name, "tap_ip", ip},
          {name, "tap_mask", mask}};
}

std::vector<Change> Join(std::vector<std::vector<Change>> parts) {
  std::vector<Change> all;
  for (const std::vector<Change>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct NetworkCase {
  const char* label;
  std::vector<Change> changes;
  std::vector<std::string> words;  // FIELD=VALUE after the copy
  const char* tap_ip;              // the copy's, "<missing>" for none
  const char* tap_mask;
  const char* knlcmd;
  // The copy's console (peri_param0) and what the copy says of its port; nullptr: the case
  // leaves the fixture's console as it is, unchecked, and the copy says no port.
  const char* console;
  const char* console_said;
};

void PrintTo(const NetworkCase& c, std::ostream* out) { *out << c.label; }

class CopyNetworks : public CopyCommands, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(CopyNetworks, TheCopyGetsTheNextFreeNetworkAndItsGuestMovesIntoIt) {
  const NetworkCase& c = GetParam();
  for (const Change& change : Join({kBase, c.changes})) {
    SetIni(change.section, change.key, change.value);
  }
  const std::string original = IniValue("demo", "knlcmd");
  const std::string original_console = IniValue("demo", "peri_param0");
  std::vector<std::string> arguments = {"new", "b2", "--from", "demo"};
  arguments.insert(arguments.end(), c.words.begin(), c.words.end());
  ToolRun run = Velmor(arguments);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(IniValue("b2", "tap_ip"), c.tap_ip);
  EXPECT_EQ(IniValue("b2", "tap_mask"), c.tap_mask);
  EXPECT_EQ(IniValue("b2", "knlcmd"), c.knlcmd);
  if (c.console != nullptr) {
    EXPECT_EQ(IniValue("b2", "peri_param0"), c.console);
  }
  if (c.console_said != nullptr) {
    EXPECT_NE(run.out.find(c.console_said), std::string::npos) << run.out;
  } else if (c.console != nullptr) {
    EXPECT_EQ(run.out.find("console port"), std::string::npos) << run.out;
  }
  // The original is as it was.
  EXPECT_EQ(IniValue("demo", "knlcmd"), original);
  EXPECT_EQ(IniValue("demo", "peri_param0"), original_console);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyNetworks,
    ::testing::Values(
        NetworkCase{"TakenByNone",
                    {},
                    {},
                    "10.213.8.1",
                    "<missing>",
                    "console=ttyAMA0 guest_ip=10.213.8.2 xguest_ip=10.213.7.9",
                    nullptr,
                    nullptr},
        NetworkCase{"TakenByAConfiguration",
                    Board("b1", "10.213.8.1", "255.255.255.0"),
                    {},
                    "10.213.9.1",
                    "<missing>",
                    "console=ttyAMA0 guest_ip=10.213.9.2 xguest_ip=10.213.7.9",
                    nullptr,
                    nullptr},
        // A wider network of another configuration covers the next two.
        NetworkCase{"TakenByAWiderNetwork",
                    Join({Board("b1", "10.213.8.1", "255.255.254.0"),
                          Board("b0", "10.213.11.7", "255.255.255.0")}),
                    {},
                    "10.213.10.1",
                    "<missing>",
                    "console=ttyAMA0 guest_ip=10.213.10.2 xguest_ip=10.213.7.9",
                    nullptr,
                    nullptr},
        // The original's own network and mask; the guest keeps its place in the network.
        NetworkCase{"OwnNetworkOfTheOriginal",
                    {{"demo", "tap_ip", "10.214.0.1"},
                     {"demo", "tap_mask", "255.255.0.0"},
                     {"demo", "knlcmd", "guest_ip=10.214.3.4"}},
                    {},
                    "10.215.0.1",
                    "255.255.0.0",
                    "guest_ip=10.215.3.4",
                    nullptr,
                    nullptr},
        // A network the last one of its range: the search wraps to the range's start.
        NetworkCase{"WrapsInsideThePrivateRange",
                    {{"demo", "tap_ip", "192.168.255.1"}, {"demo", "knlcmd", ""}},
                    {},
                    "192.168.0.1",
                    "<missing>",
                    "",
                    nullptr,
                    nullptr},
        // The words given after the copy win, and the guest moves into their network.
        NetworkCase{"GivenNetworkWins",
                    {},
                    {"tap_ip=10.220.1.1", "tap_mask=255.255.0.0"},
                    "10.220.1.1",
                    "255.255.0.0",
                    "console=ttyAMA0 guest_ip=10.220.7.2 xguest_ip=10.213.7.9",
                    nullptr,
                    nullptr},
        NetworkCase{"GivenKernelCommandLineWins",
                    {},
                    {"knlcmd=guest_ip=1.2.3.4"},
                    "10.213.8.1",
                    "<missing>",
                    "guest_ip=1.2.3.4",
                    nullptr,
                    nullptr},
        // No network: no tap_ip, the kernel command line as it was.
        NetworkCase{"OriginalWithoutANetwork",
                    {{"tap_default", "ip", nullptr}},
                    {},
                    "<missing>",
                    "<missing>",
                    "console=ttyAMA0 guest_ip=10.213.7.2 xguest_ip=10.213.7.9",
                    nullptr,
                    nullptr},
        // The Windows form of the console, a TCP port of the board's own: the copy gets the
        // next port, so that both boards' emulators can listen at once.
        NetworkCase{"ConsolePortMovesOn",
                    {kTcpConsole},
                    {},
                    "10.213.8.1",
                    "<missing>",
                    "console=ttyAMA0 guest_ip=10.213.8.2 xguest_ip=10.213.7.9",
                    "host=127.0.0.1,port=7731,logfile=b2-serial.log",
                    ", console port 7731"},
        // Ports that other configurations' serial lines listen on (a -serial line's, a
        // console chardev's) are passed over.
        NetworkCase{"ConsolePortsOfOtherConfigurationsArePassedOver",
                    Join({{kTcpConsole},
                          Board("b1", "10.213.30.1", "255.255.255.0"),
                          {{"b1", "eSer", "1"},
                           {"b1", "ser_type", "telnet"},
                           {"b1", "ser_param", "telnet:127.0.0.1:7731,server=on,wait=off"}},
                          Board("b0", "10.213.31.1", "255.255.255.0"),
                          {{"b0", "eSer", "1"},
                           {"b0", "ser_type", "chardev"},
                           {"b0", "ser_param", "chardev:serial0"},
                           {"b0", "peri_num", "1"},
                           {"b0", "peri0", "console(the serial line as a socket)"},
                           {"b0", "peri_param0", "host=127.0.0.1,port=7732,logfile=b0.log"}}}),
                    {},
                    "10.213.8.1",
                    "<missing>",
                    "console=ttyAMA0 guest_ip=10.213.8.2 xguest_ip=10.213.7.9",
                    "host=127.0.0.1,port=7733,logfile=b2-serial.log",
                    ", console port 7733"},
        // A console on a local socket has no port: its path is renamed after the copy.
        NetworkCase{"LocalSocketConsoleHasNoPort",
                    {{"demo", "peri_param0", "path=demo.console,logfile=demo-serial.log"}},
                    {},
                    "10.213.8.1",
                    "<missing>",
                    "console=ttyAMA0 guest_ip=10.213.8.2 xguest_ip=10.213.7.9",
                    "path=b2.console,logfile=b2-serial.log",
                    nullptr},
        // The console given after the copy wins, and no port is said.
        NetworkCase{"GivenConsoleWins",
                    {kTcpConsole},
                    {"peri_param0=host=127.0.0.1,port=9000"},
                    "10.213.8.1",
                    "<missing>",
                    "console=ttyAMA0 guest_ip=10.213.8.2 xguest_ip=10.213.7.9",
                    "host=127.0.0.1,port=9000",
                    nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CopyCommands, FilesNamedAfterTheOriginalAreRenamedAfterTheCopy) {
  // The local socket of the Linux form (the fixture's Windows form has a TCP port instead).
  SetIni("demo", "peri_param0", "path=demo.console,logfile=demo-serial.log");
  SetIni("demo", "hd_file", "images/demo_hd.img");
  SetIni("demo", "ser_param", "file:demo.log");
  SetIni("demo", "peri_num", "3");
  SetIni("demo", "peri1", "dtb(device tree of the board)");
  SetIni("demo", "peri_param1", "demos.dtb");  // not named after demo
  SetIni("demo", "peri2", "audiodev(host sound backend)");
  SetIni("demo", "peri_param2", "none,id=demo");
  ToolRun run = Velmor({"new", "b2", "--from", "DEMO", "memsz=64"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("made 'b2' (arm) from 'demo', network 192.168.8.1/255.255.255.0"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(IniValue("b2", "peri_param0"), "path=b2.console,logfile=b2-serial.log");
  EXPECT_EQ(IniValue("b2", "sd_file"), "b2-sd.img");
  EXPECT_EQ(IniValue("b2", "hd_file"), "images/b2_hd.img");
  EXPECT_EQ(IniValue("b2", "ser_param"), "file:b2.log");
  EXPECT_EQ(IniValue("b2", "peri_param1"), "demos.dtb");
  EXPECT_EQ(IniValue("b2", "peri_param2"), "none,id=b2");
  EXPECT_EQ(IniValue("b2", "memsz"), "64");
  EXPECT_EQ(IniValue("b2", "os"), IniValue("demo", "os"));
  EXPECT_EQ(IniValue("demo", "peri_param0"), "path=demo.console,logfile=demo-serial.log");
}

TEST_F(CopyCommands, OwnKeysAreCopiedButNotTheAdapter) {
  SetIni("demo", "tap", "Tap3");
  SetIni("demo", "tap_assigned", "1");
  SetIni("demo", "quick_boot", "1");
  SetIni("demo", "shell_prompt", "# ");
  ToolRun run = Velmor({"new", "b2", "--from", "demo", "shell_prompt=$"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Json b2 = VelmorJson({"show", "b2", "--json"});
  EXPECT_EQ(b2["tap"], "");
  EXPECT_FALSE(b2.contains("tap_assigned"));
  EXPECT_EQ(b2["quick_boot"], "1");
  EXPECT_EQ(b2["shell_prompt"], "$");
  EXPECT_EQ(b2["ready_text"], IniValue("demo", "ready_text"));
  EXPECT_EQ(b2["target"], IniValue("demo", "target"));
  EXPECT_EQ(VelmorJson({"list", "--json"}).size(), 2u);
}

TEST_F(CopyCommands, RefusedCopiesChangeNothing) {
  SetIni("tap_default", "ip", "10.213.7.1");
  for (const auto& [words, code, says] :
       {std::tuple<std::vector<std::string>, int, std::string>{
            {"new", "b2", "--from", "ghost"}, 1, "no configuration named 'ghost'"},
        {{"new", "Demo", "--from", "demo"}, 1, "exists already"},
        {{"new", "b2", "--from", "demo", "--arch", "arm"}, 2, "excludes"},
        {{"new", "b2"}, 2, "--arch"},
        {{"new", "b2", "--from", "demo", "memsize=1"}, 2, "no field named 'memsize'"},
        {{"new", "b2", "--from", "demo", "tap_ip=1.2.3"}, 1, "not a dotted IPv4 address"}}) {
    const std::string before = Ini();
    ToolRun run = Velmor(words);
    EXPECT_EQ(run.exit_code, code) << run.err;
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_EQ(Ini(), before);
  }
  // A renamed file that would not fit its field: refused rather than shared.
  SetIni("demo", "sd_file", ("demo-" + std::string(251, 'x')).c_str());
  {
    const std::string before = Ini();
    ToolRun run = Velmor({"new", "b234567890", "--from", "demo"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("cannot be copied under the name 'b234567890': the value of sd_file"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Ini(), before);
  }
  // Every network of the range taken: the copy is refused and names the way out.
  SetIni("demo", "tap_ip", "10.0.0.1");
  SetIni("demo", "tap_mask", "255.0.0.0");
  const std::string before = Ini();
  ToolRun run = Velmor({"new", "b2", "--from", "demo"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("give the copy tap_ip=ADDRESS"), std::string::npos) << run.err;
  EXPECT_EQ(Ini(), before);
}

#ifndef _WIN32
// A network that an interface of the host has is taken too: an adapter with an address, in a
// network namespace of the test's own.
TEST_F(CopyCommands, ANetworkOfAHostInterfaceIsTaken) {
  VELMOR_SKIP_UNLESS(geteuid() == 0, "root, for a network namespace with an adapter");
  VELMOR_SKIP_UNLESS(std::system("unshare --help >/dev/null 2>&1") == 0 &&
                         std::system("ip -V >/dev/null 2>&1") == 0,
                     "unshare (util-linux) and ip (iproute2)");
  SetIni("tap_default", "ip", "10.213.7.1");
  const std::string command =
      "unshare -n sh -c 'ip tuntap add dev vct0 mode tap && ip addr add 10.213.8.9/24 dev vct0 "
      "&& exec \"$0\" -C \"$1\" new b2 --from demo' '" +
      std::string(VELMOR_TOOL_PROGRAM) + "' '" + dir_.path() + "' >/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  EXPECT_EQ(IniValue("b2", "tap_ip"), "10.213.9.1");
}
#endif

}  // namespace
}  // namespace velmor::test
