// serial_commands_test.cpp: console, log, wait and start --wait/--json on the emulator stand-in
// playing a board's serial line (a socket it listens on, a log it keeps). Run with the start
// tests, one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "platform/serial_console.h"
#include "tests/support/child/child_program.h"
#include "tests/tool/tool_fixture.h"

#ifndef _WIN32
#include <csignal>

#include "tests/tool/terminal_run_posix.h"
#endif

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

// GoogleTest finds this by argument type and prints the label for a parameter, where it would
// otherwise dump the struct's bytes.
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
    // No adapter is to be touched: the name is one that is not expected to exist, and the address
    // above is emptied. The starts therefore need --force.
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
      // A fresh port for each call, so that tests do not depend on one fixed number being free.
      const std::string port = FreeLoopbackPort();
      ASSERT_FALSE(port.empty()) << "no free loopback port";
      options = "host=127.0.0.1,port=" + port;
      if (socket == Socket::kTelnet) options += ",telnet=on";
    }
    // Every kind of socket gets the same log file, so wait and log read the same place whichever
    // socket is used.
    SetIni("demo", "peri_param0", (options + ",logfile=demo-serial.log").c_str());
  }

  // Adds the folder like the fixture's other runs do by hand, but with the time bound and, when
  // given, piped input. The commands here can wait for a long time, which is why they go through
  // this.
  ToolRun Run(std::vector<std::string> arguments, const std::string* input = nullptr) {
    std::vector<std::string> all = {"-C", dir_.path()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunTool(all, kCommandBound, input);
  }

  // The words replace demo's whole kernel command line; with none given it is emptied. A failed
  // ASSERT in here ends only this helper, so the test goes on to its next line.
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
  // The ready line comes 1.5 seconds after the first one, so the first wait can be answered from
  // the log and the second may have to wait for its line.
  StartStandIn("ready-after=1500");
  ToolRun first = Run({"wait", "demo", "first line of (boot|life)$"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, std::string(kFirstLine) + "\n");

  Json ready = Json::parse(Run({"wait", "demo", "^standin: re+ady", "--json"}).out);
  EXPECT_EQ(ready["line"], kReadyLine);
  EXPECT_GE(ready["ms"].get<long long>(), 0);

  ToolRun log = Run({"log", "demo"});
  EXPECT_EQ(log.exit_code, 0) << log.err;
  // rfind from position 0 can match only at the start, so this says that the log begins with the
  // first line.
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
  EXPECT_EQ(report["running_already"], false);

  // A start of the running board says so, as its text form does.
  Json again = VelmorJson({"start", "demo", "--force", "--json"});
  EXPECT_EQ(again["pid"], running[0]["pid"]);
  EXPECT_EQ(again["running_already"], true);
  EXPECT_EQ(again.count("line"), 0u);
}

// A command that prints the board's bytes as they come has no JSON form: --json is refused as
// wrong usage, given to the command or to velmor, in the same words.
TEST_F(SerialCommands, LogAndConsoleRefuseJsonInEitherPlace) {
  for (const char* command : {"log", "console"}) {
    SCOPED_TRACE(command);
    const ToolRun after = Run({command, "demo", "--json"});
    const ToolRun before = Run({"--json", command, "demo"});
    EXPECT_EQ(after.exit_code, 2) << after.err;
    EXPECT_EQ(before.exit_code, 2) << before.err;
    EXPECT_NE(after.err.find(std::string(command) + " has no JSON form"), std::string::npos)
        << after.err;
    EXPECT_EQ(after.err, before.err);
    EXPECT_EQ(after.out, "");
    EXPECT_EQ(before.out, "");
  }
}

TEST_F(SerialCommands, WaitForALineThatNeverComesEndsWithItsTimeout) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  StartStandIn();
  ToolRun wait = Run({"wait", "demo", "never written", "--timeout", "1"});
  EXPECT_EQ(wait.exit_code, 1) << wait.err;
  EXPECT_EQ(wait.out, "");
  EXPECT_NE(wait.err.find("within the timeout"), std::string::npos) << wait.err;
  // The last lines of the log belong in the message, to show how far the board got.
  EXPECT_NE(wait.err.find(kFirstLine), std::string::npos) << "the last lines: " << wait.err;
}

TEST_F(SerialCommands, WaitEndsWhenTheEmulatorEnds) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  // Long after the start's own watch of the emulator, even under load.
  StartStandIn("end-after=4000");
  ToolRun wait = Run({"wait", "demo", "never written"});
  EXPECT_EQ(wait.exit_code, 1) << wait.err;
  EXPECT_NE(wait.err.find("ended before a line matched"), std::string::npos) << wait.err;
  // Once it has ended, no line of that run answers a wait: the board does not run.
  ToolRun after = Run({"wait", "demo", "first line"});
  EXPECT_EQ(after.exit_code, 1);
  EXPECT_NE(after.err.find("'demo' does not run"), std::string::npos) << after.err;
  ToolRun none = Run({"wait", "demo", "never written"});
  EXPECT_EQ(none.exit_code, 1);
}

TEST_F(SerialCommands, WaitForABoardThatDoesNotRunSaysSoWhateverItsLogHolds) {
  // An earlier run's log, and nothing running.
  ASSERT_TRUE(WriteFileBytes(dir_.File("demo-serial.log"), "Hello from the emulated board\r\n"));
  ToolRun wait = Run({"wait", "demo", "Hello"});
  EXPECT_EQ(wait.exit_code, 1) << wait.out;
  EXPECT_EQ(wait.out, "");
  EXPECT_NE(wait.err.find("'demo' does not run"), std::string::npos) << wait.err;
  EXPECT_EQ(wait.err.find("ended before"), std::string::npos) << wait.err;
}

TEST_F(SerialCommands, AnAppendedLogKeepsEarlierRunsAndOnlyThisRunAnswers) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  const std::string peripheral = IniValue("demo", "peri_param0");
  SetIni("demo", "peri_param0", (peripheral + ",logappend=on").c_str());
  const std::string earlier = "earlier run: login:";
  ASSERT_TRUE(WriteFileBytes(dir_.File("demo-serial.log"), earlier + "\r\n"));
  ToolRun start =
      Velmor({"start", "demo", "--force", "--wait", "login:|first line", "--timeout", "20"});
  ASSERT_EQ(start.exit_code, 0) << start.err;
  EXPECT_NE(start.out.find(kFirstLine), std::string::npos) << start.out;
  // The start kept what the emulator appends to.
  EXPECT_EQ(ReadFileBytes(dir_.File("demo-serial.log")).rfind(earlier, 0), 0u);
  ToolRun wait = Run({"wait", "demo", "login:|first line"});
  EXPECT_EQ(wait.exit_code, 0) << wait.err;
  EXPECT_EQ(wait.out, std::string(kFirstLine) + "\n");
  const std::string nothing;
  ToolRun console = Run({"console", "demo"}, &nothing);
  EXPECT_EQ(console.exit_code, 0) << console.err;
  EXPECT_EQ(console.out.find(earlier), std::string::npos) << console.out;
  EXPECT_NE(console.out.find(kFirstLine), std::string::npos) << console.out;
}

TEST_F(SerialCommands, WaitSearchesALineOfAnyLength) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  StartStandIn();
  // A progress bar drawn with CRs: one line of a few hundred kilobytes, then the prompt.
  std::string bar;
  while (bar.size() < 300 * 1000) bar += "\r[=======>        ] 42%";
  const std::string log = ReadFileBytes(dir_.File("demo-serial.log"));
  ASSERT_TRUE(
      WriteFileBytes(dir_.File("demo-serial.log"), log + bar + "\r\nvexpress login: ok\r\n"));
  ToolRun wait = Run({"wait", "demo", ".*login:", "--timeout", "20"});
  EXPECT_EQ(wait.exit_code, 0) << wait.err;
  EXPECT_EQ(wait.out, "vexpress login: ok\n");
  ToolRun none = Run({"wait", "demo", "^(\r?\\[(=|>| )*\\] [0-9]+%)+x", "--timeout", "1"});
  EXPECT_EQ(none.exit_code, 1) << none.err;
  EXPECT_NE(none.err.find("within the timeout"), std::string::npos) << none.err;
}

TEST_F(SerialCommands, StartRefusesABadExpressionBeforeStartingAnything) {
  ToolRun start = Velmor({"start", "demo", "--force", "--wait", "Hello("});
  EXPECT_EQ(start.exit_code, 2) << start.err;
  EXPECT_NE(start.err.find("not an extended regular expression"), std::string::npos) << start.err;
  EXPECT_EQ(start.out, "");
  EXPECT_EQ(VelmorJson({"ps", "--json"}).size(), 0u);
}

TEST_F(SerialCommands, WaitRefusesAnExpressionThatIsNone) {
  ToolRun wait = Run({"wait", "demo", "(unclosed", "--timeout", "1"});
  // A bad expression is a usage error, 2, unlike the 1 of a wait that fails. The board is not even
  // started here.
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
  // server=off makes the emulator connect out instead of listen, so the console has nothing to
  // connect to.
  SetIni("demo", "peri_param0", "path=demo.console,server=off");
  EXPECT_NE(Run({"console", "demo"}).err.find("no socket the emulator listens on"),
            std::string::npos);
}

TEST_F(SerialCommands, ConsoleShowsTheEndOfTheLogOnAttach) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  StartStandIn("ready-after=0");
  ASSERT_EQ(Run({"wait", "demo", "ready$"}).exit_code, 0);
  const std::string nothing;
  ToolRun console = Run({"console", "demo"}, &nothing);
  EXPECT_EQ(console.exit_code, 0) << console.err;
  // What the board wrote before the attach, then the live line (the line ends as the board
  // wrote them; the Windows runner gives LF alone).
  std::string lines = console.out;
  lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
  EXPECT_EQ(lines, std::string(kFirstLine) + "\n" + kReadyLine + "\n");
}

TEST_F(SerialCommands, ASecondConsoleIsRefusedAndItsInputNeverReachesTheBoard) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  StartStandIn();
  // The first console keeps the line busy for about ten seconds of ticks.
  const std::string ticks = "ticks 40\n";
  ToolRun first;
  std::thread attached([&] { first = Run({"console", "demo"}, &ticks); });
  ToolRun ticking = Run({"wait", "demo", "^standin tick 1$", "--timeout", "25"});
  ASSERT_EQ(ticking.exit_code, 0) << ticking.err;
  const std::string input = "second console input\n";
  ToolRun second = Run({"console", "demo"}, &input);
  attached.join();
  EXPECT_EQ(second.exit_code, 1) << second.out;
  EXPECT_NE(second.err.find("another console is attached"), std::string::npos) << second.err;
  EXPECT_EQ(second.out, "");
  // The first stayed attached to its end, and the board never got the second one's input,
  // not even once the first had let go.
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.out.find("standin tick 40"), std::string::npos) << first.out;
  ToolRun got = Run({"wait", "demo", "standin got: second", "--timeout", "2"});
  EXPECT_EQ(got.exit_code, 1) << got.out;
}

TEST_F(SerialCommands, AConsoleQueuedBehindAnotherClientOfATelnetLineSendsNothing) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  UseSocket(Socket::kTelnet);
  StartStandIn();
  const std::string options = IniValue("demo", "peri_param0");
  const std::size_t port_at = options.find("port=") + 5;
  const std::string port = options.substr(port_at, options.find(',', port_at) - port_at);
  {
    // Another program's client holds the line; the emulator greets it alone.
    platform::ClientSocket other;
    ASSERT_EQ(other.Connect(dir_.path(), "", "127.0.0.1", port), "");
    std::string greeting;
    ASSERT_EQ(other.Receive(&greeting, std::chrono::seconds(20)), platform::Transfer::kData);
    const std::string input = "queued input\n";
    ToolRun queued = Run({"console", "demo"}, &input);
    EXPECT_EQ(queued.exit_code, 1) << queued.out;
    EXPECT_NE(queued.err.find("nothing was sent to the board"), std::string::npos) << queued.err;
  }
  // Once the other client has gone, nothing of the queued console's input reaches the board.
  const std::string after = "after\n";
  ASSERT_EQ(Run({"console", "demo"}, &after).exit_code, 0);
  ToolRun got = Run({"wait", "demo", "standin got: queued", "--timeout", "2"});
  EXPECT_EQ(got.exit_code, 1) << got.out;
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

#ifndef _WIN32
// Far above what the console and the start need on a terminal.
constexpr auto kTerminalBound = std::chrono::seconds(20);

struct EndingSignal {
  const char* label;
  int number;
};

void PrintTo(const EndingSignal& s, std::ostream* os) { *os << s.label; }

class ConsoleSignals : public SerialCommands, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(ConsoleSignals, PutTheTerminalBackAsItWas) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  StartStandIn();
  TerminalRun console({"-C", dir_.path(), "console", "demo"});
  ASSERT_EQ(console.failure(), "");
  ASSERT_TRUE(console.ReadUntil("Ctrl-] detaches", kTerminalBound)) << console.seen();
  ASSERT_TRUE(console.WaitRaw(kTerminalBound)) << "the console never made the terminal raw";
  console.Signal(GetParam().number);
  EXPECT_EQ(console.WaitEnd(kTerminalBound), 128 + GetParam().number) << console.seen();
  EXPECT_TRUE(console.Cooked()) << "the terminal was left raw";
}

INSTANTIATE_TEST_SUITE_P(Ending, ConsoleSignals,
                         ::testing::Values(EndingSignal{"Term", SIGTERM},
                                           EndingSignal{"Hangup", SIGHUP},
                                           EndingSignal{"Quit", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SerialCommands, AnInterruptedStartSaysTheBoardRunsOnAndHowToStopIt) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  TerminalRun start({"-C", dir_.path(), "start", "demo", "--force", "--wait", "never written",
                     "--timeout", "60"});
  ASSERT_EQ(start.failure(), "");
  ASSERT_TRUE(start.ReadUntil("started 'demo'", kTerminalBound)) << start.seen();
  // Ctrl-C: the terminal interrupts its foreground processes.
  start.Type("\x03");
  EXPECT_EQ(start.WaitEnd(kTerminalBound), 130) << start.seen();
  EXPECT_NE(start.seen().find("'demo' is left running (velmor stop demo stops it)"),
            std::string::npos)
      << start.seen();
  EXPECT_EQ(VelmorJson({"ps", "--json"}).size(), 1u) << "the board did not run on";
}
#endif

// No name generator is given, so the tests are numbered 0 to 2 and the label is seen through
// PrintTo.
INSTANTIATE_TEST_SUITE_P(Lines, ConsoleSockets,
                         ::testing::Values(SocketCase{"Local", Socket::kLocal},
                                           SocketCase{"Tcp", Socket::kTcp},
                                           SocketCase{"Telnet", Socket::kTelnet}));

}  // namespace
}  // namespace velmor::test
