// run_guest_test.cpp: `velmor run` on the example's real Linux guest: QEMU started by the tool
// in a network namespace of the test's own, the guest's agent reached over the TAP device, a
// program built with the cross compiler copied in and run there, also under gdbserver with the
// debugger attached. The guest boots once for the whole program.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guest/run_protocol.h"
#include "platform/tcp_connection.h"
#include "tests/guest/child_run_posix.h"
#include "tests/guest/guest_support.h"
#include "tests/netadapter/tap_control.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

// Besides naming the board to velmor, this is the stem of its key file: the test of another user's
// access looks for linux.key in the guest's folder.
constexpr char kConfiguration[] = "linux";
// The text stops short of the address, so start --wait matches the ready line whatever address
// follows it.
constexpr char kGuestLine[] = "velmor-guest: eth0 is up at ";
// The example's kernel command line gives the guest this address.
constexpr char kGuestAddress[] = "192.168.7.2";
// Passed to velmor as --timeout, in seconds, and also the base of the longer bound on the start
// command itself.
constexpr auto kBootBound = std::chrono::seconds(120);
// Limits a single velmor or debugger command, and the polling loops of the tests as well.
constexpr auto kRunBound = std::chrono::seconds(60);
// 120 + 30 = 150 seconds: the tool's own --timeout runs out first, so a boot that hangs can be
// reported by the tool before the test gives up on it.
constexpr auto kStartBound = kBootBound + std::chrono::seconds(30);
// The user that owns nothing on this host.
constexpr uid_t kNobody = 65534;
const char* const kGuestFiles[] = {"vmlinuz", "vexpress-v2p-ca9.dtb", "initramfs.cpio.gz"};

// The kernel gives a tun_flags attribute to TUN and TAP interfaces, which tells them from the
// loopback and other devices. A /sys/class/net that cannot be opened yields an empty list, because
// the error goes into ec and the iterator is then at its end.
std::vector<std::string> TapDevices() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) {
    if (FileExists((entry.path() / "tun_flags").string())) names.push_back(entry.path().filename());
  }
  return names;
}

// The guest, booted by the tool once for every test here.
class Guest : public ::testing::Environment {
 public:
  // An unmet requirement leaves its sentence in reason_ and boots nothing, so the tests skip. A
  // failure after that point leaves up_ false with an empty reason_, so the tests fail instead.
  void SetUp() override {
    reason_ = UnavailableReason();
    if (!reason_.empty()) return;
    std::error_code ec;
    // The board runs from a copy, so its key, logs and the tests' own files land in the temporary
    // folder and not in the example.
    fs::copy(VELMOR_EXAMPLE_DIR, work_.path(), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    // Output from an earlier run in the example folder comes along with the copy. Left there, an
    // old stderr.txt could be printed below as this boot's QEMU messages. Removing a file that
    // does not exist is no error.
    for (const char* output : {"stdout.txt", "stderr.txt", "linux-serial.log"}) {
      fs::remove(work_.File(output), ec);
    }
    const ChildRun start = Velmor({"start", kConfiguration, "--wait", kGuestLine, "--timeout",
                                   std::to_string(kBootBound.count())},
                                  "");
    // Set before the exit code is checked: a start that timed out may have left an emulator
    // running, and TearDown must still stop it.
    started_ = true;
    ASSERT_EQ(start.exit_code, 0) << start.out << start.err << "\nQEMU:\n"
                                  << ReadFileBytes(work_.File("stderr.txt"));
    up_ = true;
  }

  void TearDown() override {
    // The last test has normally stopped the board by now, so the result of this second stop is
    // not looked at.
    if (started_) Velmor({"stop", kConfiguration}, "");
    for (const std::string& name : TapDevices()) tap::DeleteDevice(name);
  }

  // velmor -C <the guest's folder> arguments..., with input on its standard input.
  ChildRun Velmor(std::vector<std::string> arguments, const std::string& input) const {
    // Read before the insertion below, which puts the tool's path in front. The list must not be
    // empty, and start must be its first word to get the 150 second bound; {"--json", "ps"}, for
    // example, gets 60.
    const bool start = arguments.front() == "start";
    arguments.insert(arguments.begin(), {VELMOR_TOOL_PROGRAM, "-C", work_.path()});
    return RunChild(arguments, input, start ? kStartBound : kRunBound);
  }

  const std::string& reason() const { return reason_; }
  bool up() const { return up_; }
  const TempDir& work() const { return work_; }

 private:
  // Gives the first unmet requirement as a sentence for the skip message, or an empty string when
  // the guest can be started. Entering the namespace comes after the checks for files and programs
  // because it changes the network of this process, which a run that will be skipped anyway does
  // not need.
  static std::string UnavailableReason() {
    const std::string missing = tap::CheckAvailable();
    if (!missing.empty()) return "needs root and /dev/net/tun (" + missing + ")";
    for (const char* file : kGuestFiles) {
      if (!FileExists(std::string(VELMOR_EXAMPLE_DIR) + "/" + file)) {
        return std::string("needs the guest's ") + file + " (bash scripts/setup-linux-guest.sh)";
      }
    }
    if (!FileExists(VELMOR_GUEST_PROGRAM)) {
      return "needs arm-linux-gnueabihf-gcc (gcc-arm-linux-gnueabihf) to build the guest program";
    }
    for (const char* program : {"qemu-system-arm", "ip"}) {
      if (!ProgramOnPath(program)) return std::string("needs ") + program;
    }
    // Child processes inherit the network namespace, so the tool, QEMU, the debugger and the
    // forked client further down all see the same TAP device. The look at TapDevices has to follow
    // this call to describe the new namespace and not the host's.
    const std::string namespace_error = tap::EnterPrivateNetwork();
    if (!namespace_error.empty()) return "needs a network namespace (" + namespace_error + ")";
    if (!TapDevices().empty()) return "the namespace already holds TAP devices";
    return "";
  }

  // Empty also before SetUp has run; together with up_ it decides between skip, failure and run in
  // the fixture.
  std::string reason_;
  bool started_ = false;
  bool up_ = false;
  TempDir work_;
};
// Registered while static objects are built, ahead of RUN_ALL_TESTS. GoogleTest takes ownership
// and deletes the object, so this pointer must not be deleted by a test.
Guest* const kGuest = static_cast<Guest*>(::testing::AddGlobalTestEnvironment(new Guest));

// All tests share the one booted board, so each must leave it able to serve the next; two of them
// end with a plain run to prove that.
class RunGuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMOR_SKIP_UNLESS(kGuest->reason().empty(), kGuest->reason());
    ASSERT_TRUE(kGuest->up()) << "the guest did not come up";
  }
  // Puts the guest program ahead of the caller's words, so these reach the program as its
  // arguments. Options meant for the tool itself need a direct call of Velmor, with the option
  // before the configuration.
  ChildRun Run(std::vector<std::string> program_arguments, const std::string& input = "") {
    program_arguments.insert(program_arguments.begin(),
                             {"run", kConfiguration, VELMOR_GUEST_PROGRAM});
    return kGuest->Velmor(program_arguments, input);
  }
};

TEST_F(RunGuestTest, OutputArgumentsInputAndExitStatusComeThrough) {
  std::string input;
  // Whole numbered lines are added until the text holds at least 200000 bytes, so a lost, doubled
  // or swapped piece shows up in the comparison. That is more than a default Linux pipe holds (64
  // KB), so input and output have to flow at the same time.
  for (int i = 0; input.size() < 200000; ++i) input += "input line " + std::to_string(i) + "\n";
  // A program killed by signal N is expected as 128 + N, as a shell reports it: 143 for SIGTERM
  // and 130 for SIGINT.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"arguments with blanks and quotes",
       {"args", "a b", "it's", "\"q\"", "", "-x", "--json", "$HOME"},
       "",
       0,
       "[a b]\n[it's]\n[\"q\"]\n[]\n[-x]\n[--json]\n[$HOME]\n",
       ""},
      {"standard input, 200 KB of it", {"cat"}, input, 0, input, ""},
      {"both outputs and the exit status", {"exit", "7"}, "", 7, "out\n", "err\n"},
      {"death by SIGTERM", {"signal", "15"}, "", 128 + 15, "", ""},
      // The agent runs in the background of init, where SIGINT is ignored; the program is not.
      {"death by SIGINT", {"signal", "2"}, "", 128 + 2, "", ""},
      // Every word after PROGRAM is the program's, the tool's own options too.
      {"options of the tool's among the program's own words",
       {"--verbose", "--json", "a b", "--debug", "9", "--help", "--", "-C", "x"},
       "",
       0,
       "[--verbose]\n[--json]\n[a b]\n[--debug]\n[9]\n[--help]\n[--]\n[-C]\n[x]\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildRun run = Run(c.arguments, c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    // Size and equality are checked apart, with just the first 200 characters printed, so a
    // mismatch in the large case does not fill the log with both texts.
    EXPECT_EQ(run.out.size(), c.out.size());
    EXPECT_TRUE(run.out == c.out) << run.out.substr(0, 200);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(RunGuestTest, JsonEndsTheOutputWithTheExitAndTheTime) {
  // Here --json stands before the configuration and is the tool's; after the program's name it
  // would be handed to the program, as the cases above show.
  const ChildRun run =
      kGuest->Velmor({"run", "--json", kConfiguration, VELMOR_GUEST_PROGRAM, "exit", "5"}, "");
  EXPECT_EQ(run.exit_code, 5) << run.err;
  // With a start position of 0, rfind matches at the very beginning or not at all. The program's
  // "out\n" is 4 bytes long, so substr(4) below begins at the opening brace.
  ASSERT_EQ(run.out.rfind("out\n{", 0), 0u) << run.out;
  const std::string document = run.out.substr(4);
  EXPECT_NE(document.find("\"exit\": 5"), std::string::npos) << document;
  EXPECT_NE(document.find("\"ms\": "), std::string::npos) << document;
}

TEST_F(RunGuestTest, WhatCannotRunIsAClearErrorWithExitCodeOne) {
  // This file exists on the host, so the failure comes from trying to run it in the guest, whereas
  // the missing file fails on the host side.
  const std::string text = kGuest->work().File("not-a-program.txt");
  ASSERT_TRUE(WriteFileBytes(text, "plain text, not a program\n"));
  const struct {
    const char* what;
    std::string program;
    const char* message;
  } cases[] = {
      {"a program missing on the host", kGuest->work().File("missing"), "on the host"},
      {"a file the guest cannot run", text, "cannot run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildRun run = kGuest->Velmor({"run", kConfiguration, c.program}, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The guest goes on serving.
  EXPECT_EQ(Run({"exit", "0"}).exit_code, 0);
}

TEST_F(RunGuestTest, TheDebuggerStopsInAFunctionAndReadsItsVariable) {
  VELMOR_SKIP_UNLESS(ProgramOnPath("gdb-multiarch"), "needs gdb-multiarch");
  // Gives 2345 to 3344, and the other debugger test 3345 to 4344, so the two differ by 1000 within
  // one process. A process id of 4321 gives 2666 here and 3666 there.
  const std::string port = std::to_string(2345 + getpid() % 1000);
  const std::string out = kGuest->work().File("debug-out.txt");
  const std::string err = kGuest->work().File("debug-err.txt");
  // Runs in the background because the command lasts until the debugged program ends, and that
  // takes the debugger started further down.
  BackgroundChild tool({VELMOR_TOOL_PROGRAM, "-C", kGuest->work().path(), "run", "--debug", port,
                        kConfiguration, VELMOR_GUEST_PROGRAM, "add", "20", "22"},
                       out, err);
  ASSERT_TRUE(tool.started());
  // The tool says how to attach once gdbserver waits.
  const std::string attach = std::string("-ex 'target remote ") + kGuestAddress + ":" + port + "'";
  const auto until = std::chrono::steady_clock::now() + kRunBound;
  while (ReadFileBytes(err).find(attach) == std::string::npos) {
    // A tool that has ended will not print the attach line any more, so the test fails at once
    // with its errors rather than after the full bound.
    ASSERT_TRUE(tool.running()) << ReadFileBytes(err);
    ASSERT_LT(std::chrono::steady_clock::now(), until) << ReadFileBytes(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(ReadFileBytes(err).find(std::string("gdb-multiarch ") + VELMOR_GUEST_PROGRAM),
            std::string::npos)
      << ReadFileBytes(err);
  // The order of the commands matters: attaching finds the program stopped at its start, so the
  // breakpoint is in place before the first continue. The prints become $1 and $2 in gdb's value
  // history. The second continue lets the program finish, without which the tool would have no
  // exit status to return.
  const ChildRun gdb = RunChild({"gdb-multiarch", "-batch", "-nx", "-ex", "set confirm off", "-ex",
                                 std::string("target remote ") + kGuestAddress + ":" + port, "-ex",
                                 "break add_numbers", "-ex", "continue", "-ex", "print a", "-ex",
                                 "print b", "-ex", "continue", VELMOR_GUEST_PROGRAM},
                                "", kRunBound);
  EXPECT_EQ(gdb.exit_code, 0) << gdb.out << gdb.err;
  EXPECT_NE(gdb.out.find("Breakpoint 1, add_numbers"), std::string::npos) << gdb.out << gdb.err;
  EXPECT_NE(gdb.out.find("$1 = 20"), std::string::npos) << gdb.out;
  EXPECT_NE(gdb.out.find("$2 = 22"), std::string::npos) << gdb.out;
  EXPECT_EQ(tool.Wait(kRunBound), 0) << ReadFileBytes(err);
  EXPECT_EQ(ReadFileBytes(out), "42\n");
}

// Waits for text in the file at path while child runs, at most kRunBound.
bool WaitForText(BackgroundChild& child, const std::string& path, const std::string& text) {
  const auto until = std::chrono::steady_clock::now() + kRunBound;
  while (ReadFileBytes(path).find(text) == std::string::npos) {
    // False stands for both a child that ended and a bound that passed; callers print the child's
    // error file to tell which.
    if (!child.running() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The guest program's process id from its "pid N" line.
std::string SleeperPid(const std::string& out) {
  // For "pid 123\n" at is 0 and the newline is at 7, so 7 - 0 - 4 = 3 characters are taken: "123".
  // Without a newline the rest of the text would be taken, so callers first wait for the end of
  // the line.
  const std::size_t at = out.find("pid ");
  if (at == std::string::npos) return "";
  return out.substr(at + 4, out.find('\n', at) - at - 4);
}

// Sends bytes to the agent as a host process of another user would, after the agent's challenge
// (answered first with the hello that bytes_after_challenge() makes of its nonce), and gives
// back the frames that came.
std::vector<guest::run::Frame> FramesFromTheAgentAsNobody(
    const std::function<std::string(const std::string& nonce)>& bytes_after_challenge) {
  // Carries the raw bytes from the forked child, which shares no memory with the test, back to it.
  int report[2];
  if (pipe(report) != 0) return {};
  // Giving up root cannot be undone, so it happens in a child, and the test process keeps the
  // rights that later tests need.
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    // Groups go first and the user last: after setuid the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
    std::string error;
    platform::TcpConnection connection =
        platform::ConnectTcp(kGuestAddress, guest::run::kAgentPort, std::chrono::seconds(5), error);
    if (!connection) _exit(4);
    // Ends the reading below when the agent keeps the connection open without sending anything.
    platform::SetReceiveTimeout(connection, std::chrono::seconds(20));
    guest::run::FrameReader reader;
    std::string answer;
    char buffer[4096];
    long got;
    std::optional<guest::run::Frame> challenge;
    // A frame already complete is taken before more is received; the other order would wait for
    // bytes that may not come. The raw bytes also go into answer, so the challenge is the first
    // frame the caller gets.
    while (!(challenge = reader.Next()) &&
           (got = platform::ReceiveSome(connection, buffer, sizeof buffer)) > 0) {
      reader.Add(buffer, static_cast<std::size_t>(got));
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string nonce =
        challenge ? guest::run::ChallengeNonce(challenge->payload).value_or("") : "";
    // Called in the child, so what a callback changed in captured variables would not be seen by
    // the test.
    const std::string bytes = bytes_after_challenge(nonce);
    platform::SendAll(connection, bytes.data(), bytes.size());
    while ((got = platform::ReceiveSome(connection, buffer, sizeof buffer)) > 0) {
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    (void)!write(report[1], answer.data(), answer.size());
    // Leaves without the exit handlers and static destructors copied from the test process, which
    // are the parent's to run.
    _exit(0);
  }
  // While the parent held its own copy of the write end, the read below would not see the end of
  // the data after the child exits.
  close(report[1]);
  std::string answer;
  char buffer[4096];
  ssize_t got;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  close(report[0]);
  int status = 0;
  // Comes after the pipe is drained: a child blocked on a full pipe could not exit, and both would
  // wait for each other.
  waitpid(pid, &status, 0);
  guest::run::FrameReader reader;
  reader.Add(answer.data(), answer.size());
  std::vector<guest::run::Frame> frames;
  while (auto frame = reader.Next()) frames.push_back(*frame);
  return frames;
}

TEST_F(RunGuestTest, AnotherUserOfTheHostHasNothingRunOnTheBoardThatRootStarted) {
  // The key is the folder owner's alone.
  struct stat key {};
  // The tests run as root, which started the board, hence owner 0 and mode 0600.
  ASSERT_EQ(stat(kGuest->work().File(std::string(kConfiguration) + ".key").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_EQ(key.st_uid, 0u);
  // Sent right behind the hello without waiting for a reply, so an agent that took frames ahead of
  // the proof would run the script and give itself away in its answer.
  const std::string session = guest::run::EncodeFrame('N', "id") +
                              guest::run::EncodeFrame('F', "#!/bin/sh\nid\n") +
                              guest::run::EncodeFrame('R', "") + guest::run::EncodeFrame('I', "");
  // The first case has a hello with no proof in it, the second one made from the nonce just
  // received, so two separate refusals are reached, each with its own message.
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> bytes;
    const char* message;
  } cases[] = {
      {"the frames of a run without a proof",
       [&](const std::string&) { return guest::run::EncodeFrame('H', "velmor-agent 1") + session; },
       "malformed hello"},
      {"a guessed key's proof",
       [&](const std::string& nonce) {
         return guest::run::EncodeFrame(
                    'H', guest::run::ProofHello(std::string(VELMOR_KEY_HEX, '0'), nonce)) +
                session;
       },
       "did not prove the board's key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<guest::run::Frame> frames = FramesFromTheAgentAsNobody(c.bytes);
    // Also catches a child that could not drop its rights or connect, since it exits without
    // writing. The front and back calls below need at least one frame.
    ASSERT_FALSE(frames.empty()) << "no answer from the agent";
    EXPECT_EQ(frames.front().type, 'C');
    EXPECT_EQ(frames.back().type, 'M');
    EXPECT_NE(frames.back().payload.find(c.message), std::string::npos) << frames.back().payload;
    for (const auto& frame : frames) {
      EXPECT_NE(frame.type, 'O') << frame.payload;
      EXPECT_NE(frame.type, 'R') << frame.payload;
    }
  }
}

TEST_F(RunGuestTest, UnderTheDebuggerTheProgramsStatusComesThroughAndGdbserverSpeaksApart) {
  VELMOR_SKIP_UNLESS(ProgramOnPath("gdb-multiarch"), "needs gdb-multiarch");
  const std::string port = std::to_string(3345 + getpid() % 1000);
  const std::string out = kGuest->work().File("status-out.txt");
  const std::string err = kGuest->work().File("status-err.txt");
  BackgroundChild tool({VELMOR_TOOL_PROGRAM, "-C", kGuest->work().path(), "run", "--debug", port,
                        kConfiguration, VELMOR_GUEST_PROGRAM, "exit", "7"},
                       out, err);
  // The attach line shows that the first program holds the port; a second run started sooner could
  // get the port itself.
  ASSERT_TRUE(WaitForText(tool, err, "target remote ")) << ReadFileBytes(err);
  // A second program on the same port is refused before it is said to wait.
  const ChildRun second = kGuest->Velmor(
      {"run", "--debug", port, kConfiguration, VELMOR_GUEST_PROGRAM, "exit", "0"}, "");
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.err.find("the debug port " + port + " is taken"), std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("waits for the debugger"), std::string::npos) << second.err;

  // With no breakpoint set, one continue takes the program to its end. gdb itself returns 0, while
  // the 7 comes out of the tool.
  const ChildRun gdb = RunChild({"gdb-multiarch", "-batch", "-nx", "-ex", "set confirm off", "-ex",
                                 std::string("target remote ") + kGuestAddress + ":" + port, "-ex",
                                 "continue", VELMOR_GUEST_PROGRAM},
                                "", kRunBound);
  EXPECT_EQ(gdb.exit_code, 0) << gdb.out << gdb.err;
  EXPECT_EQ(tool.Wait(kRunBound), 7) << ReadFileBytes(err);
  EXPECT_EQ(ReadFileBytes(out), "out\n");
  // Read after the tool has ended, so the text is complete. The newline put in front below lets
  // "err" match as the first line too.
  const std::string errors = ReadFileBytes(err);
  // The program's own line stands alone; gdbserver's lines say whose they are.
  EXPECT_NE(("\n" + errors).find("\nerr\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("gdbserver: Listening on port " + port), std::string::npos) << errors;
  EXPECT_NE(errors.find("gdbserver: Child exited with status 7"), std::string::npos) << errors;
}

TEST_F(RunGuestTest, ACutRunTakesItsProgramWithItThoughItsInputWasUnread) {
  const std::string in = kGuest->work().File("cut-in.txt");
  const std::string out = kGuest->work().File("cut-out.txt");
  const std::string err = kGuest->work().File("cut-err.txt");
  // Input the sleeping program does not read, so data is still pending when the run is cut.
  ASSERT_TRUE(WriteFileBytes(in, std::string(300000, 'i')));
  BackgroundChild tool({VELMOR_TOOL_PROGRAM, "-C", kGuest->work().path(), "run", kConfiguration,
                        VELMOR_GUEST_PROGRAM, "sleep"},
                       out, err, in);
  ASSERT_TRUE(WaitForText(tool, out, "\n")) << ReadFileBytes(err);
  const std::string pid = SleeperPid(ReadFileBytes(out));
  ASSERT_FALSE(pid.empty()) << ReadFileBytes(out);
  // Shows first that the probe answers 0 for a living process, so the change of its answer below
  // means something.
  EXPECT_EQ(Run({"alive", pid}).exit_code, 0);
  tool.Signal(SIGTERM);
  tool.Wait(kRunBound);
  int alive = 0;
  const auto until = std::chrono::steady_clock::now() + kRunBound;
  // Each turn is a full run on the board. Any code but 0 ends the loop, and the check after it
  // accepts 1 alone.
  while ((alive = Run({"alive", pid}).exit_code) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(alive, 1) << "the program " << pid << " still runs in the guest";
}

// The emulator's process id, as velmor ps gives it.
pid_t EmulatorPid() {
  const ChildRun ps = kGuest->Velmor({"--json", "ps"}, "");
  // Takes the first pid in the output, which suffices with one board in the folder. The searched
  // text is 7 characters long, so the number starts at at + 7, and atol stops at the first
  // character that is no digit.
  const std::size_t at = ps.out.find("\"pid\": ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(ps.out.c_str() + at + 7));
}

TEST_F(RunGuestTest, ABoardThatStopsAnsweringEndsTheRunWithASentence) {
  const std::string out = kGuest->work().File("silent-out.txt");
  const std::string err = kGuest->work().File("silent-err.txt");
  BackgroundChild tool({VELMOR_TOOL_PROGRAM, "-C", kGuest->work().path(), "run", kConfiguration,
                        VELMOR_GUEST_PROGRAM, "sleep"},
                       out, err);
  ASSERT_TRUE(WaitForText(tool, out, "\n")) << ReadFileBytes(err);
  const pid_t emulator = EmulatorPid();
  // Needed before the kill: process id 0 would send SIGSTOP to the test's own process group.
  ASSERT_GT(emulator, 0);
  // The board freezes: its emulator runs, its guest says nothing.
  kill(emulator, SIGSTOP);
  const int code = tool.Wait(kRunBound);
  // Sent before the result is checked, so the board thaws whatever the tool returned; the tests
  // after this one need it.
  kill(emulator, SIGCONT);
  EXPECT_EQ(code, 1);
  EXPECT_NE(ReadFileBytes(err).find("the board stopped answering"), std::string::npos)
      << ReadFileBytes(err);
  // The board goes on serving once it runs again.
  EXPECT_EQ(Run({"exit", "0"}).exit_code, 0);
}

// Last: it stops the board.
TEST_F(RunGuestTest, StoppingTheBoardEndsItsRunWithASentence) {
  const std::string out = kGuest->work().File("stop-out.txt");
  const std::string err = kGuest->work().File("stop-err.txt");
  BackgroundChild tool({VELMOR_TOOL_PROGRAM, "-C", kGuest->work().path(), "run", kConfiguration,
                        VELMOR_GUEST_PROGRAM, "sleep"},
                       out, err);
  ASSERT_TRUE(WaitForText(tool, out, "\n")) << ReadFileBytes(err);
  // The sleeping program is still running at this point, so its run can end only through the loss
  // of the board.
  const ChildRun stop = kGuest->Velmor({"stop", kConfiguration}, "");
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(tool.Wait(kRunBound), 1) << ReadFileBytes(err);
  EXPECT_NE(ReadFileBytes(err).find("the board 'linux' ended while the program ran"),
            std::string::npos)
      << ReadFileBytes(err);
}

}  // namespace
}  // namespace velmor::test
