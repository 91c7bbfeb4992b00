// serial_commands_test.cpp: console, log, wait and start --wait/--json on the emulator stand-in
// playing a board's serial line (a socket it listens on, a log it keeps). Run with the start
// tests, one at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/child/child_program.h"
#include "tests/tool/tool_fixture.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

constexpr char kFirstLine[] = "standin: first line of boot";
constexpr char kReadyLine[] = "standin: ready";
// Far above what any of these commands needs: a command that hangs fails instead of blocking.
constexpr auto kCommandBound = std::chrono::seconds(30);

enum class Socket { kLocal, kTcp, kTelnet };

struct SocketCase {
  const char* label;
  Socket socket;
};

void PrintTo(const SocketCase& c, std::ostream* os) { *os << c.label; }

class SerialCommands : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    std::string program = "emu/standin" + ExecutableSuffix();
    fs::create_directories(fs::u8path(dir_.File("emu")));
    std::error_code ec;
    fs::copy_file(fs::u8path(StandInProgramPath()), fs::u8path(dir_.File(program)), ec);
    ASSERT_FALSE(ec) << ec.message();
    SetIni("arm_qemu", "exec", program.c_str());
    SetIni("tap_default", "ip", "");
    SetIni("demo", "tap", "vmt-none");
    SetIni("demo", "sd_file", "");
    // The stand-in writes its log where the command line says, from its working directory.
    UseSocket(kWindowsBuild ? Socket::kTcp : Socket::kLocal);
  }

  void TearDown() override {
    Velmor({"stop", "demo"});
    RemoveFolderWhenFree(dir_.path(), std::chrono::seconds(10));
  }

  // The example's console peripheral, given the socket wanted.
  void UseSocket(Socket socket) {
    std::string options;
    if (socket == Socket::kLocal) {
      options = "path=demo.console";
    } else {
      const std::string port = FreeLoopbackPort();
      ASSERT_FALSE(port.empty()) << "no free loopback port";
      options = "host=127.0.0.1,port=" + port;
      if (socket == Socket::kTelnet) options += ",telnet=on";
    }
    SetIni("demo", "peri_param0", (options + ",logfile=demo-serial.log").c_str());
  }

  ToolRun Run(std::vector<std::string> arguments, const std::string* input = nullptr) {
    std::vector<std::string> all = {"-C", dir_.path()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunTool(all, kCommandBound, input);
  }

  void StartStandIn(const std::string& kernel_words = "") {
    SetIni("demo", "knlcmd", kernel_words.c_str());
    ToolRun start = Velmor({"start", "demo", "--force"});
    ASSERT_EQ(start.exit_code, 0) << start.err;
  }

#ifdef _WIN32
  static constexpr bool kWindowsBuild = true;
#else
  static constexpr bool kWindowsBuild = false;
#endif
};

TEST_F(SerialCommands, WaitCountsLinesWrittenAlreadyAndLinesToCome) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  StartStandIn("ready-after=1500");
  ToolRun first = Run({"wait", "demo", "first line of (boot|life)$"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, std::string(kFirstLine) + "\n");

  Json ready = Json::parse(Run({"wait", "demo", "^standin: re+ady", "--json"}).out);
  EXPECT_EQ(ready["line"], kReadyLine);
  EXPECT_GE(ready["ms"].get<long long>(), 0);

  ToolRun log = Run({"log", "demo"});
  EXPECT_EQ(log.exit_code, 0) << log.err;
  EXPECT_EQ(log.out.rfind(kFirstLine, 0), 0u) << log.out;
  EXPECT_NE(log.out.find(kReadyLine), std::string::npos) << log.out;
}

TEST_F(SerialCommands, StartWaitsForTheLineAndReportsAsJson) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  // A log of an earlier run must not answer the wait.
  ASSERT_TRUE(WriteFileBytes(dir_.File("demo-serial.log"), std::string(kReadyLine) + "\n"));
  SetIni("demo", "knlcmd", "ready-after=1500");
  ToolRun start = Velmor({"start", "demo", "--force", "--json", "--wait", "ready$"});
  ASSERT_EQ(start.exit_code, 0) << start.err;
  Json report = Json::parse(start.out);
  EXPECT_EQ(report["name"], "demo");
  EXPECT_EQ(report["adapter"], "vmt-none");
  EXPECT_EQ(report["line"], kReadyLine);
  EXPECT_GE(report["line_ms"].get<long long>(), report["started_ms"].get<long long>());
  EXPECT_GE(report["line_ms"].get<long long>(), 1500);
  Json running = VelmorJson({"ps", "--json"});
  ASSERT_EQ(running.size(), 1u) << running.dump();
  EXPECT_EQ(report["pid"], running[0]["pid"]);

  Json again = VelmorJson({"start", "demo", "--force", "--json"});
  EXPECT_EQ(again["pid"], running[0]["pid"]);
  EXPECT_EQ(again.count("line"), 0u);
}

TEST_F(SerialCommands, WaitForALineThatNeverComesEndsWithItsTimeout) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  StartStandIn();
  ToolRun wait = Run({"wait", "demo", "never written", "--timeout", "1"});
  EXPECT_EQ(wait.exit_code, 1) << wait.err;
  EXPECT_EQ(wait.out, "");
  EXPECT_NE(wait.err.find("within the timeout"), std::string::npos) << wait.err;
  EXPECT_NE(wait.err.find(kFirstLine), std::string::npos) << "the last lines: " << wait.err;
}

TEST_F(SerialCommands, WaitEndsWhenTheEmulatorEnds) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  // Long after the start's own watch of the emulator, even under load.
  StartStandIn("end-after=4000");
  ToolRun wait = Run({"wait", "demo", "never written"});
  EXPECT_EQ(wait.exit_code, 1) << wait.err;
  EXPECT_NE(wait.err.find("ended before a line matched"), std::string::npos) << wait.err;
  // Lines written before the end still count once it has ended.
  EXPECT_EQ(Run({"wait", "demo", "first line"}).exit_code, 0);
  ToolRun none = Run({"wait", "demo", "never written"});
  EXPECT_EQ(none.exit_code, 1);
}

TEST_F(SerialCommands, WaitRefusesAnExpressionThatIsNone) {
  ToolRun wait = Run({"wait", "demo", "(unclosed", "--timeout", "1"});
  EXPECT_EQ(wait.exit_code, 2) << wait.err;
  EXPECT_NE(wait.err.find("not an extended regular expression"), std::string::npos) << wait.err;
}

TEST_F(SerialCommands, ConsoleSaysWhatTheCatalogMustGiveALineThatIsNoSocket) {
  SetIni("demo", "eSer", "0");
  ToolRun console = Run({"console", "demo"});
  EXPECT_EQ(console.exit_code, 1);
  EXPECT_NE(console.err.find("not set on the emulator's command line"), std::string::npos)
      << console.err;
  EXPECT_NE(console.err.find("-chardev socket,id=ID"), std::string::npos) << console.err;
  SetIni("demo", "eSer", "1");
  SetIni("demo", "peri_param0", "path=demo.console,server=off");
  EXPECT_NE(Run({"console", "demo"}).err.find("no socket the emulator listens on"),
            std::string::npos);
}

TEST_F(SerialCommands, ConsoleOfABoardThatDoesNotRunSaysSo) {
  ToolRun console = Run({"console", "demo"});
  EXPECT_EQ(console.exit_code, 1);
  EXPECT_NE(console.err.find("'demo' does not run"), std::string::npos) << console.err;
}

// The console of the Windows build reaches TCP sockets only: a local socket is check's warning
// there, on the field that makes it, and the console's refusal names the TCP form, whether or
// not the board runs. Elsewhere a local socket is the console's own and nothing is said.
TEST_F(SerialCommands, ALocalSocketIsWarnedAboutWhereTheConsoleCannotOpenIt) {
  UseSocket(Socket::kLocal);
  const Json check = Json::parse(Run({"check", "demo", "--json"}).out, nullptr, false);
  ASSERT_FALSE(check.is_discarded());
  Json warned;
  for (const Json& problem : check["problems"]) {
    if (problem["message"].get<std::string>().find("local socket") != std::string::npos) {
      warned = problem;
    }
  }
  const ToolRun console = Run({"console", "demo"});
  EXPECT_EQ(console.exit_code, 1);
  if (kWindowsBuild) {
    ASSERT_FALSE(warned.is_null()) << check.dump(2);
    EXPECT_EQ(warned["severity"], "warning");
    EXPECT_EQ(warned["field"], "peri_param0");
    EXPECT_NE(warned["message"].get<std::string>().find("host=127.0.0.1,port=PORT"),
              std::string::npos)
        << warned;
    EXPECT_NE(console.err.find("'demo.console', which velmor console cannot open on Windows"),
              std::string::npos)
        << console.err;
    EXPECT_NE(console.err.find("host=127.0.0.1,port=PORT"), std::string::npos) << console.err;
  } else {
    EXPECT_TRUE(warned.is_null()) << warned;
    EXPECT_NE(console.err.find("'demo' does not run"), std::string::npos) << console.err;
  }
  EXPECT_EQ(console.err.find("is the board running"), std::string::npos) << console.err;

  UseSocket(Socket::kTcp);
  EXPECT_EQ(Run({"check", "demo"}).out.find("local socket"), std::string::npos);
}

class ConsoleSockets : public SerialCommands, public ::testing::WithParamInterface<SocketCase> {};

TEST_P(ConsoleSockets, PipedInputReachesTheBoardAndItsAnswerComesBack) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  if (kWindowsBuild && GetParam().socket == Socket::kLocal) {
    GTEST_SKIP() << "the Windows build reaches tcp: sockets only";
  }
  UseSocket(GetParam().socket);
  StartStandIn();
  const std::string input = "hello board\nsecond line\n";
  ToolRun console = Run({"console", "demo"}, &input);
  EXPECT_EQ(console.exit_code, 0) << console.err;
  std::string out = console.out;
  EXPECT_NE(out.find("standin got: hello board"), std::string::npos) << out;
  EXPECT_NE(out.find("standin got: second line"), std::string::npos) << out;
  EXPECT_EQ(out.find('\xff'), std::string::npos) << "telnet commands reached the output";
  // The board's own log has it too.
  EXPECT_EQ(Run({"wait", "demo", "^standin got: second line$", "--timeout", "5"}).exit_code, 0);

  // The console is bounded even while its input never ends... here: input ended at once.
  const std::string nothing;
  ToolRun quiet = Run({"console", "demo", "--timeout", "10"}, &nothing);
  EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
}

INSTANTIATE_TEST_SUITE_P(Lines, ConsoleSockets,
                         ::testing::Values(SocketCase{"Local", Socket::kLocal},
                                           SocketCase{"Tcp", Socket::kTcp},
                                           SocketCase{"Telnet", Socket::kTelnet}));

}  // namespace
}  // namespace velmor::test
