// board_console_test.cpp: the example's real Linux guest run with the velmor tool: started with
// --wait, its console through a pipe and through a pseudo-terminal (raw there, Ctrl-] lets go),
// and its log whole from the first line of boot. In the test's own network namespace.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/guest/guest_support.h"
#include "tests/guest/icmp_echo_posix.h"
#include "tests/netadapter/tap_control.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

constexpr auto kBound = std::chrono::seconds(150);
constexpr char kFirstLogLine[] = "Booting Linux on physical CPU";

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The tool with arguments, input on a pipe that ends after it, both outputs read, at most bound.
ToolRun Tool(std::vector<std::string> arguments, const std::string& input = "",
             std::chrono::seconds bound = kBound) {
  ToolRun run;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return run;
  }
  arguments.insert(arguments.begin(), VELMOR_TOOL_PROGRAM);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned == 0 && !input.empty()) {
    ssize_t written = write(in[1], input.data(), input.size());
    (void)written;
  }
  close(in[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return run;
  }
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto until = std::chrono::steady_clock::now() + bound;
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < until) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (std::chrono::steady_clock::now() >= until) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

std::string WithoutCarriageReturns(std::string text) {
  std::string lines;
  for (char c : text) {
    if (c != '\r') lines += c;
  }
  return lines;
}

class BoardConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = GuestUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    std::error_code ec;
    fs::copy(VELMOR_EXAMPLE_DIR, work_.path(), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const auto& entry : fs::directory_iterator(work_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".log") != std::string::npos || name.find(".txt") != std::string::npos) {
        fs::remove(entry.path(), ec);
      }
    }
    ASSERT_TRUE(TapDevices().empty()) << "the namespace already holds TAP devices";
  }

  void TearDown() override {
    for (const auto& [folder, name] : started_) In(folder, {"stop", name});
    for (const std::string& name : TapDevices()) tap::DeleteDevice(name);
  }

  ToolRun Velmor(std::vector<std::string> arguments, const std::string& input = "") {
    return In(work_.path(), std::move(arguments), input);
  }
  ToolRun In(const std::string& folder, std::vector<std::string> arguments,
             const std::string& input = "") {
    arguments.insert(arguments.begin(), {"-C", folder});
    return Tool(arguments, input);
  }

  // A copy of the example in a folder of the test's own, beside work_.
  std::string SecondFolder() {
    std::error_code ec;
    fs::copy(work_.path(), second_.path(), fs::copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
    return second_.path();
  }

  // start NAME --wait on the guest's line (in folder; "" for work_); the JSON report, or null
  // when the start failed.
  nlohmann::json StartAndWait(const std::string& name, std::string folder = "") {
    if (folder.empty()) folder = work_.path();
    ToolRun start = In(folder, {"start", name, "--json", "--wait", "velmor-guest: eth0 is up",
                                "--timeout", "240"});
    {
      std::lock_guard<std::mutex> lock(started_mutex_);
      started_.emplace_back(folder, name);
    }
    EXPECT_EQ(start.exit_code, 0) << name << ": " << start.err;
    if (start.exit_code != 0) return nlohmann::json();
    return nlohmann::json::parse(start.out);
  }

  TempDir work_;
  TempDir second_;
  std::mutex started_mutex_;
  std::vector<std::pair<std::string, std::string>> started_;  // folder, name
};

TEST_F(BoardConsoleTest, ConsoleAnswersThroughAPipeAndAPseudoTerminalAndTheLogIsWhole) {
  const nlohmann::json started = StartAndWait("linux");
  ASSERT_TRUE(started.is_object());
  EXPECT_EQ(started["name"], "linux");
  EXPECT_NE(started["pid"], 0);
  EXPECT_EQ(started["line"].get<std::string>().rfind("velmor-guest: eth0 is up at 192.168.7.2", 0),
            0u)
      << started.dump();

  // A pipe: the command goes in, the shell's answer comes out, and the console ends by itself.
  // The kernel's late messages would otherwise cut into the answers' lines.
  ToolRun piped =
      Velmor({"console", "linux", "--timeout", "60"}, "dmesg -n 1; echo velmor-pipe-$((6*7))\n");
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_NE(WithoutCarriageReturns(piped.out).find("\nvelmor-pipe-42\n"), std::string::npos)
      << piped.out;

  // A pseudo-terminal: raw while attached (no echo by the host's terminal), Ctrl-] detaches,
  // the terminal's settings come back.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  std::vector<std::string> arguments = {VELMOR_TOOL_PROGRAM, "-C", work_.path(), "console",
                                        "linux"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
  pid_t console = 0;
  ASSERT_EQ(posix_spawn(&console, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Reads the terminal's side until wanted shows. The shell's cursor position queries stay
  // unanswered, as on the pipe (its line editor takes keys all the same): the end of the log
  // holds an old one, and an answer that comes while a command runs is echoed by the guest's
  // terminal into the output.
  auto read_until = [&](const std::string& wanted) {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
    }
    return seen;
  };
  EXPECT_NE(read_until("Ctrl-] detaches").find("Ctrl-] detaches"), std::string::npos);
  // Raw once the console says it is attached: what is typed from then on is the board's, and
  // the host's terminal neither echoes nor keeps it. The console shows the end of the log next,
  // whose last prompt is an old one.
  termios attached{};
  ASSERT_EQ(tcgetattr(slave, &attached), 0);
  EXPECT_EQ(attached.c_lflag & (ICANON | ECHO), 0u) << "attached while the terminal was not raw";
  // A command typed at once, typed once: the shell runs it (nothing typed is lost). Its answer
  // and the prompt after it say that the shell is editing a line again, so that the next
  // command's echo is the line editor's alone (the guest's terminal echoes what comes while a
  // command runs).
  const std::string ready = "echo velmor-ready-$((6*7))\r";
  ASSERT_EQ(write(master, ready.data(), ready.size()), static_cast<ssize_t>(ready.size()));
  const std::string prompt = read_until("velmor-ready-42\r\nvelmor-guest# ");
  ASSERT_NE(prompt.find("velmor-ready-42\r\nvelmor-guest# "), std::string::npos) << prompt;
  const std::string command = "echo velmor-pty-$((6*7))\r";
  ASSERT_EQ(write(master, command.data(), command.size()), static_cast<ssize_t>(command.size()));
  const std::string answer = read_until("velmor-pty-42\r\n");
  EXPECT_NE(answer.find("velmor-pty-42\r\n"), std::string::npos) << answer;
  // The shell's echo of the typed line comes once: the host's terminal echoed nothing itself.
  std::size_t echoes = 0;
  for (std::size_t at = 0; (at = answer.find("echo velmor-pty-", at)) != std::string::npos; ++at) {
    ++echoes;
  }
  EXPECT_EQ(echoes, 1u) << answer;
  ASSERT_EQ(write(master, "\x1d", 1), 1);
  const std::string detached = read_until("runs on");
  int status = 0;
  waitpid(console, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << detached;
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  close(slave);
  close(master);

  // The board ran on after the detach, and its log holds the boot from its first line.
  ToolRun wait = Velmor({"wait", "linux", "^velmor-pty-42$", "--timeout", "5"});
  EXPECT_EQ(wait.exit_code, 0) << wait.err;
  ToolRun log = Velmor({"log", "linux"});
  EXPECT_EQ(log.exit_code, 0) << log.err;
  EXPECT_NE(log.out.find(kFirstLogLine), std::string::npos);
  EXPECT_LT(log.out.find(kFirstLogLine), 64u) << log.out.substr(0, 200);
}

// The example's second Linux configuration: its own adapter address and guest address.
TEST_F(BoardConsoleTest, TwoBoardsOfOneFolderRunAtOnceEachOnItsOwnAdapterConsoleAndLog) {
  const struct {
    const char* name;
    const char* guest;
    const char* host;
  } boards[] = {{"linux", "192.168.7.2", "192.168.7.1"}, {"linux2", "192.168.8.2", "192.168.8.1"}};
  std::vector<std::string> adapters;
  for (const auto& board : boards) {
    const nlohmann::json started = StartAndWait(board.name);
    ASSERT_TRUE(started.is_object()) << board.name;
    EXPECT_EQ(started["line"].get<std::string>(),
              std::string("velmor-guest: eth0 is up at ") + board.guest + " netmask 255.255.255.0");
    adapters.push_back(started["adapter"].get<std::string>());
    ToolRun ip = Velmor({"ip", board.name});
    EXPECT_EQ(ip.out, std::string(board.host) + "\n") << board.name << ": " << ip.err;
  }
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_NE(adapters[0], adapters[1]);
  EXPECT_EQ(TapDevices().size(), 2u);

  for (std::size_t i = 0; i < 2; ++i) {
    const std::string name = boards[i].name;
    EXPECT_EQ(PingThrough(adapters[i], boards[i].guest, 20), "") << name;
    ToolRun piped = Velmor({"console", name, "--timeout", "60"},
                           "dmesg -n 1; echo " + name + "-says-$((6*7))\n");
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_NE(WithoutCarriageReturns(piped.out).find("\n" + name + "-says-42\n"), std::string::npos)
        << piped.out;
    // Each log is its own board's, from its first line.
    ToolRun log = Velmor({"log", name});
    EXPECT_LT(log.out.find(kFirstLogLine), 64u) << name;
    EXPECT_NE(log.out.find(std::string("eth0 is up at ") + boards[i].guest), std::string::npos);
    EXPECT_EQ(log.out.find(std::string("eth0 is up at ") + boards[1 - i].guest), std::string::npos)
        << name << "'s log holds the other board's line";
  }

  // One stopped, the other runs on and answers.
  EXPECT_EQ(Velmor({"stop", "linux2"}).exit_code, 0);
  nlohmann::json running = nlohmann::json::parse(Velmor({"ps", "--json"}).out);
  ASSERT_EQ(running.size(), 1u) << running.dump();
  EXPECT_EQ(running[0]["name"], "linux");
  EXPECT_EQ(PingThrough(adapters[0], boards[0].guest, 20), "");
  ToolRun after = Velmor({"console", "linux", "--timeout", "60"}, "echo still-$((6*7))\n");
  EXPECT_NE(WithoutCarriageReturns(after.out).find("\nstill-42\n"), std::string::npos) << after.out;
}

// Boards started at once: four of one folder (the example's and three copies made with
// new --from) and two of a second folder in the same namespace, after the namespace's first
// board has made its first adapter. Each gets an adapter of its own and its own network, and
// answers on its guest address.
TEST_F(BoardConsoleTest, BoardsStartedAtOnceInOneFolderAndTwoFoldersTakeNoAdapterTwice) {
  for (const char* copy : {"c1", "c2", "c3"}) {
    ToolRun made = Velmor({"new", copy, "--from", "linux"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  // The second folder's boards in networks that the first folder's copies do not take.
  const std::string second = SecondFolder();
  for (const auto& [name, network] :
       {std::pair<const char*, const char*>{"linux", "192.168.40"}, {"linux2", "192.168.41"}}) {
    ToolRun set = In(second, {"set", name, std::string("tap_ip=") + network + ".1",
                              std::string("knlcmd=console=ttyAMA0 guest_ip=") + network + ".2"});
    ASSERT_EQ(set.exit_code, 0) << set.err;
  }
  const std::vector<std::pair<std::string, std::string>> boards = {
      {work_.path(), "linux"}, {work_.path(), "c1"}, {work_.path(), "c2"},
      {work_.path(), "c3"},    {second, "linux"},    {second, "linux2"}};
  std::vector<nlohmann::json> started(boards.size());
  // The first board alone: a namespace without any adapter yet.
  started[0] = StartAndWait(boards[0].second, boards[0].first);
  std::vector<std::thread> starts;
  for (std::size_t i = 1; i < boards.size(); ++i) {
    starts.emplace_back([&, i] { started[i] = StartAndWait(boards[i].second, boards[i].first); });
  }
  for (std::thread& start : starts) start.join();

  std::vector<std::string> adapters;
  std::vector<std::string> networks;
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const std::string label = boards[i].first + " " + boards[i].second;
    ASSERT_TRUE(started[i].is_object()) << label;
    const std::string adapter = started[i]["adapter"].get<std::string>();
    EXPECT_EQ(std::count(adapters.begin(), adapters.end(), adapter), 0) << label << ": " << adapter;
    adapters.push_back(adapter);
    // "velmor-guest: eth0 is up at ADDRESS netmask ...": each guest in a network of its own.
    const std::string line = started[i]["line"].get<std::string>();
    const std::string guest =
        line.substr(line.find(" at ") + 4, line.find(" netmask") - line.find(" at ") - 4);
    const std::string network = guest.substr(0, guest.rfind('.'));
    EXPECT_EQ(std::count(networks.begin(), networks.end(), network), 0) << label << ": " << guest;
    networks.push_back(network);
    ToolRun ip = In(boards[i].first, {"ip", boards[i].second});
    EXPECT_EQ(ip.out, network + ".1\n") << label << ": " << ip.err;
    EXPECT_EQ(PingThrough(adapter, guest, 20), "") << label;
  }
  EXPECT_EQ(TapDevices().size(), boards.size());
}

}  // namespace
}  // namespace velmor::test
