// console_relay_posix_test.cpp: the console on a terminal (a pseudo-terminal that stands in for
// the test program's standard input) with a board played by a local socket of the test's own:
// what is typed, from before the attach on, reaches the board whole, and the host's terminal
// echoes none of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "board/console_relay.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/test_env.h"

namespace velmor::board {
namespace {

using platform::UniqueFd;

constexpr auto kBound = std::chrono::seconds(10);

// Bytes that have arrived on fd within a short wait, appended to seen.
void ReadWhatCame(int fd, std::string* seen, int wait_ms) {
  pollfd entry{fd, POLLIN, 0};
  while (poll(&entry, 1, wait_ms) > 0) {
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    seen->append(buffer, static_cast<std::size_t>(got));
  }
}

bool Cooked(int terminal) {
  termios mode{};
  return tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
         (mode.c_lflag & ECHO) != 0;
}

// A new pseudo-terminal as the program's standard input while the object lives.
class TerminalAsInput {
 public:
  TerminalAsInput() {
    master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_ || grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0) return;
    slave_.reset(open(ptsname(master_.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    saved_input_.reset(dup(STDIN_FILENO));
    if (slave_ && saved_input_) dup2(slave_.get(), STDIN_FILENO);
  }
  ~TerminalAsInput() {
    if (saved_input_) dup2(saved_input_.get(), STDIN_FILENO);
  }
  TerminalAsInput(const TerminalAsInput&) = delete;
  TerminalAsInput& operator=(const TerminalAsInput&) = delete;

  bool ready() const { return static_cast<bool>(slave_) && static_cast<bool>(saved_input_); }
  int slave() const { return slave_.get(); }
  // Keys typed on the terminal's keyboard.
  void Type(const std::string& keys) {
    EXPECT_EQ(write(master_.get(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the terminal has shown so far (its own echo included).
  std::string Shown() {
    std::string shown;
    ReadWhatCame(master_.get(), &shown, 100);
    return shown;
  }

 private:
  UniqueFd master_;
  UniqueFd slave_;
  UniqueFd saved_input_;
};

// A board's serial line: a local socket that takes one console, keeps what it sends until
// wanted has come (or kBound has passed), then closes.
class BoardLine {
 public:
  BoardLine(const std::string& path, const std::string& wanted) {
    listening_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ =
        listening_ &&
        bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(listening_.get(), 1) == 0;
    if (!bound_) return;
    serving_ = std::thread([this, wanted] {
      UniqueFd client(accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) return;
      const auto until = std::chrono::steady_clock::now() + kBound;
      while (got_.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < until) {
        ReadWhatCame(client.get(), &got_, 50);
      }
    });
  }
  ~BoardLine() {
    if (serving_.joinable()) serving_.join();
  }
  BoardLine(const BoardLine&) = delete;
  BoardLine& operator=(const BoardLine&) = delete;

  bool bound() const { return bound_; }
  // What the console sent, once the line has closed.
  const std::string& Got() {
    if (serving_.joinable()) serving_.join();
    return got_;
  }

 private:
  UniqueFd listening_;
  bool bound_ = false;
  std::thread serving_;
  std::string got_;
};

// Keys typed before the console starts, and keys typed the moment it says it is attached (a
// person who answers the attach at once): the board gets both, in order, and the terminal was
// raw before the attach was said, so that nothing typed after it is the host terminal's.
TEST(ConsoleOnATerminal, KeysTypedBeforeAndAtTheAttachReachTheBoardUnechoed) {
  test::TempDir dir;
  TerminalAsInput terminal;
  ASSERT_TRUE(terminal.ready()) << "no pseudo-terminal: " << std::strerror(errno);
  const std::string ahead = "ahead ";
  const std::string at_attach = "echo typed-at-the-attach\r";
  BoardLine board(dir.File("board.console"), ahead + at_attach);
  ASSERT_TRUE(board.bound()) << std::strerror(errno);
  terminal.Type(ahead);
  // The terminal's own echo of what was typed while it was not the console's.
  const std::string before = terminal.Shown();

  launch::SerialSocket socket;
  socket.path = "board.console";
  ConsoleOptions options;
  options.terminal = true;
  options.timeout = kBound + std::chrono::seconds(5);
  bool raw_when_attached = false;
  std::string why;
  const ConsoleEnd end = RunConsole(dir.path(), socket, options, &why, [&] {
    raw_when_attached = !Cooked(terminal.slave());
    terminal.Type(at_attach);
  });

  EXPECT_EQ(end, ConsoleEnd::kBoardClosed) << why;
  EXPECT_TRUE(raw_when_attached)
      << "the console said it was attached while the terminal was not raw";
  EXPECT_EQ(board.Got(), ahead + at_attach);
  const std::string shown = terminal.Shown();
  EXPECT_EQ(shown.find("typed-at-the-attach"), std::string::npos)
      << "the host's terminal echoed: " << before << shown;
  EXPECT_TRUE(Cooked(terminal.slave())) << "the terminal was left raw";
}

}  // namespace
}  // namespace velmor::board
