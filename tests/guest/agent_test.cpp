// agent_test.cpp: the guest's run agent, built for this machine from the same source, on the
// loopback address, driven by the tool's side of the protocol and by hand-made frames: programs
// (shell scripts here) get their arguments and input and give back output and status, and
// anything that breaks the protocol is refused with a message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guest/run_protocol.h"
#include "guest/run_session.h"
#include "platform/tcp_connection.h"
#include "tests/guest/child_run_posix.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

using guest::run::EncodeFrame;
using guest::run::ProgramEnd;
using guest::run::RunHandlers;
using guest::run::RunRequest;

constexpr char kLoopback[] = "127.0.0.1";

// The board's key that the agent reads, and a key that is not it.
const std::string kSecret(VELMOR_KEY_HEX, 'c');
const std::string kOtherSecret(VELMOR_KEY_HEX, 'd');

// An agent on a port of its own for the whole program: with the board's key, or with none.
class AgentEnvironment : public ::testing::Environment {
 public:
  explicit AgentEnvironment(bool with_key) : with_key_(with_key) {}
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    ASSERT_TRUE(WriteFileBytes(dir_->File("board.key"), guest::run::KeyFile(kSecret)));
    // Ports from one based on the process id, so parallel test programs do not meet.
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
      const int port = 20000 + (getpid() * 7 + attempt * 2 + (with_key_ ? 0 : 4)) % 40000;
      std::vector<std::string> arguments{VELMOR_NATIVE_AGENT, "-f"};
      if (with_key_) arguments.insert(arguments.end(), {"-k", dir_->File("board.key")});
      arguments.insert(arguments.end(), {kLoopback, std::to_string(port)});
      child_ = std::make_unique<BackgroundChild>(arguments, dir_->File("out.txt"),
                                                 dir_->File("err.txt"));
      for (int i = 0; i < 200 && child_->running(); ++i) {
        std::string error;
        if (platform::ConnectTcp(kLoopback, static_cast<std::uint16_t>(port),
                                 std::chrono::milliseconds(500), error)) {
          port_ = port;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  void TearDown() override {
    if (child_) child_->Wait(std::chrono::milliseconds(0));
  }
  int port() const { return port_; }
  const TempDir& dir() const { return *dir_; }

 private:
  bool with_key_;
  int port_ = 0;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<BackgroundChild> child_;
};
AgentEnvironment* const kAgent =
    static_cast<AgentEnvironment*>(::testing::AddGlobalTestEnvironment(new AgentEnvironment(true)));
AgentEnvironment* const kKeylessAgent = static_cast<AgentEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment(false)));

struct Outcome {
  ProgramEnd end;
  std::string out, err;
};

Outcome RunScript(const std::string& script, const std::vector<std::string>& arguments,
                  const std::string* input = nullptr) {
  RunRequest request;
  request.address = kLoopback;
  request.port = static_cast<std::uint16_t>(kAgent->port());
  request.secret = kSecret;
  request.name = "script";
  request.contents = script;
  request.arguments = arguments;
  Outcome outcome;
  RunHandlers handlers;
  handlers.output = [&](const char* data, std::size_t size) { outcome.out.append(data, size); };
  handlers.error_output = [&](const char* data, std::size_t size) {
    outcome.err.append(data, size);
  };
  if (input != nullptr) {
    // In small pieces, so that input frames queue up while the program reads.
    auto at = std::make_shared<std::size_t>(0);
    const std::string bytes = *input;
    handlers.read_input = [bytes, at](char* buffer, std::size_t size) -> long {
      const std::size_t n = std::min<std::size_t>({size, bytes.size() - *at, 1000});
      bytes.copy(buffer, n, *at);
      *at += n;
      return static_cast<long>(n);
    };
  }
  outcome.end = guest::run::RunInGuest(request, handlers);
  return outcome;
}

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(kAgent->port(), 0) << "the agent did not start on the loopback address";
    ASSERT_NE(kKeylessAgent->port(), 0) << "the agent without a key did not start";
  }
};

struct ScriptCase {
  const char* what;
  const char* script;
  std::vector<std::string> arguments;
  bool signaled;
  // The exit status, or the signal's number when signaled is true.
  int number;
  const char* out;
  const char* err;
};

TEST_F(AgentTest, ProgramsGetTheirArgumentsAndGiveBackOutputAndStatus) {
  // Arguments must arrive unchanged: $HOME is not expanded, and -x and --json are not taken as
  // options on the way. The brackets make the empty argument visible.
  const ScriptCase cases[] = {
      {"arguments with blanks, quotes, dashes and an empty one",
       "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n",
       {"a b", "it's", "\"q\"", "", "-x", "--json", "$HOME"},
       false,
       0,
       "[a b]\n[it's]\n[\"q\"]\n[]\n[-x]\n[--json]\n[$HOME]\n",
       ""},
      {"exit status and both outputs",
       "#!/bin/sh\necho out\necho err >&2\nexit 7\n",
       {},
       false,
       7,
       "out\n",
       "err\n"},
      {"the program's own name is its file name",
       "#!/bin/sh\nbasename \"$0\"\n",
       {},
       false,
       0,
       "script\n",
       ""},
      {"death by a signal", "#!/bin/sh\nkill -TERM $$\n", {}, true, SIGTERM, "", ""},
      {"input that ends at once", "#!/bin/sh\ncat; echo end\n", {}, false, 0, "end\n", ""},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = RunScript(c.script, c.arguments);
    EXPECT_EQ(outcome.end.signaled, c.signaled);
    EXPECT_EQ(outcome.end.number, c.number);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST_F(AgentTest, StandardInputReachesTheProgramWholeAndInOrder) {
  std::string input;
  // The numbered lines differ from one another, so a lost, repeated or swapped piece changes the
  // text. The whole is several times the 65536 bytes that one frame may carry.
  for (int i = 0; input.size() < 300000; ++i) input += "line " + std::to_string(i) + "\n";
  const Outcome outcome = RunScript("#!/bin/sh\ncat\n", {}, &input);
  EXPECT_FALSE(outcome.end.signaled);
  EXPECT_EQ(outcome.end.number, 0);
  EXPECT_EQ(outcome.out.size(), input.size());
  // Compared as a truth value, so a mismatch does not print two texts of 300000 bytes.
  EXPECT_TRUE(outcome.out == input);
}

TEST_F(AgentTest, AProgramThatCannotRunIsAnErrorOfTheAgent) {
  try {
    // Without a #! line the kernel refuses to execute the file. A shell would fall back to running
    // it as a script; the agent must report an error instead, which arrives as an exception and
    // not as an exit status.
    RunScript("no interpreter line, so no program\n", {});
    FAIL() << "a file that cannot be run ran";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot run"), std::string::npos) << error.what();
  }
}

// Stands for the host's proof of the key, which depends on the session's nonce.
std::string Hello() { return "<proof>"; }
std::string Header(char type, std::uint32_t length) {
  std::string frame = EncodeFrame(type, "");
  for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<char>(length >> (24 - 8 * i));
  return frame;
}

// Sends bytes to an agent and reads everything it answers until it closes, the challenge first.
// A leading Hello() in bytes becomes the hello that proves secret for the session's nonce.
std::string Exchange(const std::string& bytes, const std::string& secret = kSecret,
                     int port = kAgent->port()) {
  std::string error;
  platform::TcpConnection connection = platform::ConnectTcp(
      kLoopback, static_cast<std::uint16_t>(port), std::chrono::milliseconds(2000), error);
  if (!connection) return "no connection: " + error;
  platform::SetReceiveTimeout(connection, std::chrono::milliseconds(10000));
  guest::run::FrameReader reader;
  std::optional<guest::run::Frame> challenge;
  char buffer[4096];
  long got;
  while (!(challenge = reader.Next()) &&
         (got = platform::ReceiveSome(connection, buffer, sizeof buffer)) > 0) {
    reader.Add(buffer, static_cast<std::size_t>(got));
  }
  if (!challenge || challenge->type != 'C') return "no challenge";
  std::string sent = bytes;
  if (sent.rfind(Hello(), 0) == 0) {
    const auto nonce = guest::run::ChallengeNonce(challenge->payload);
    if (!nonce) return "a malformed challenge: " + challenge->payload;
    sent = EncodeFrame('H', guest::run::ProofHello(secret, *nonce)) + sent.substr(Hello().size());
  }
  platform::SendAll(connection, sent.data(), sent.size());
  std::string answer;
  while ((got = platform::ReceiveSome(connection, buffer, sizeof buffer)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer;
}

// The last frame of an answer, which must be an 'M' message: its text.
std::string LastMessage(const std::string& answer) {
  guest::run::FrameReader reader;
  reader.Add(answer.data(), answer.size());
  std::optional<guest::run::Frame> last;
  while (auto frame = reader.Next()) last = frame;
  if (!last || last->type != 'M' || reader.partial()) return "no message at the end: " + answer;
  return last->payload;
}

TEST_F(AgentTest, MalformedFramesAreRefusedWithAMessage) {
  const std::string named = Hello() + EncodeFrame('N', "p") + EncodeFrame('F', "#!/bin/sh\n");
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"a hello without a proof", EncodeFrame('H', guest::run::kHello), "malformed hello"},
      {"the older protocol's hello", EncodeFrame('H', "velmor-agent 1"), "malformed hello"},
      {"no hello first", EncodeFrame('N', "p"), "malformed hello"},
      {"a length past the limit", Hello() + Header('F', guest::run::kMaxPayload + 1),
       "longer than 65536"},
      {"the largest length there is", Header('H', 0xFFFFFFFFu), "longer than 65536"},
      {"a name with a slash", Hello() + EncodeFrame('N', "../p"), "malformed program name"},
      {"a name of dots", Hello() + EncodeFrame('N', ".."), "malformed program name"},
      {"an empty name", Hello() + EncodeFrame('N', ""), "malformed program name"},
      {"a name that is too long", Hello() + EncodeFrame('N', std::string(256, 'n')),
       "malformed program name"},
      {"a start before the program", Hello() + EncodeFrame('R', ""), "not expected here"},
      {"an unknown type", Hello() + EncodeFrame('Z', ""), "type 0x5a"},
      {"an empty piece of the program", Hello() + EncodeFrame('N', "p") + EncodeFrame('F', ""),
       "empty piece"},
      {"an argument with a NUL byte", named + EncodeFrame('A', std::string("a\0b", 3)), "NUL"},
      {"a debug port of 0", named + EncodeFrame('G', "0"), "malformed debug port"},
      {"a debug port past 65535", named + EncodeFrame('G', "65536"), "malformed debug port"},
      {"a debug port with a sign", named + EncodeFrame('G', "+22"), "malformed debug port"},
      {"a start with a payload", named + EncodeFrame('R', "x"), "carries no payload"},
      {"a file piece after an argument", named + EncodeFrame('A', "a") + EncodeFrame('F', "x"),
       "not expected here"},
      {"no input but another frame while it runs",
       Hello() + EncodeFrame('N', "p") + EncodeFrame('F', "#!/bin/sh\nsleep 5\n") +
           EncodeFrame('R', "") + EncodeFrame('A', "late"),
       "only standard input"},
      {"input after its end",
       Hello() + EncodeFrame('N', "p") + EncodeFrame('F', "#!/bin/sh\nsleep 5\n") +
           EncodeFrame('R', "") + EncodeFrame('I', "") + EncodeFrame('I', "more"),
       "more input after its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(LastMessage(Exchange(c.bytes)).find(c.message), std::string::npos);
  }
}

TEST_F(AgentTest, AHostThatCannotProveTheKeyHasNothingWrittenOrRun) {
  const std::string marker = kAgent->dir().File("ran");
  const std::string session = EncodeFrame('N', "p") +
                              EncodeFrame('F', "#!/bin/sh\ntouch " + marker + "\n") +
                              EncodeFrame('R', "") + EncodeFrame('I', "");
  const struct {
    const char* what;
    std::string bytes;
    std::string secret;
    int port;
    const char* message;
  } cases[] = {
      {"the proof of another key", Hello() + session, kOtherSecret, kAgent->port(),
       "did not prove the board's key"},
      {"no proof: the older protocol's session", EncodeFrame('H', "velmor-agent 1") + session,
       kSecret, kAgent->port(), "malformed hello"},
      {"the frames after the hello without one", session, kSecret, kAgent->port(),
       "malformed hello"},
      {"a proof of a stale nonce",
       EncodeFrame('H', guest::run::ProofHello(kSecret, std::string(VELMOR_NONCE_HEX, '0'))) +
           session,
       kSecret, kAgent->port(), "did not prove the board's key"},
      {"a board that got no key", Hello() + session, kSecret, kKeylessAgent->port(),
       "this board has no key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = Exchange(c.bytes, c.secret, c.port);
    EXPECT_NE(LastMessage(answer).find(c.message), std::string::npos) << LastMessage(answer);
    // Nothing but the refusal: no hello back, no process.
    EXPECT_EQ(answer.find(EncodeFrame('H', guest::run::kHello)), std::string::npos);
    EXPECT_FALSE(FileExists(marker));
  }
  // The same session with the board's key runs.
  const std::string answer = Exchange(Hello() + session);
  EXPECT_NE(answer.find(EncodeFrame('S', "exit 0")), std::string::npos) << answer;
  EXPECT_TRUE(FileExists(marker));
}

// Frames of an answer, in their order.
std::vector<guest::run::Frame> FramesOf(const std::string& answer) {
  guest::run::FrameReader reader;
  reader.Add(answer.data(), answer.size());
  std::vector<guest::run::Frame> frames;
  while (auto frame = reader.Next()) frames.push_back(*frame);
  return frames;
}

TEST_F(AgentTest, ARunningProgramsBoardBeatsUntilItsEnd) {
  const std::string answer =
      Exchange(Hello() + EncodeFrame('N', "p") +
               EncodeFrame('F', "#!/bin/sh\nsleep " +
                                    std::to_string(2 * VELMOR_HEARTBEAT_SECONDS + 1) + "\n") +
               EncodeFrame('R', "") + EncodeFrame('I', ""));
  const std::vector<guest::run::Frame> frames = FramesOf(answer);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().type, 'S');
  int beats = 0;
  for (const auto& frame : frames) beats += frame.type == 'B' && frame.payload.empty();
  EXPECT_GE(beats, 2);
}

bool ProcessGone(pid_t pid) {
  // A process that has ended but that nobody has waited for yet counts as gone.
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return stat.empty() || (end != std::string::npos && stat.compare(end + 1, 3, " Z ") == 0);
}

TEST_F(AgentTest, AHostThatGoesWithInputUnreadTakesItsProgramWithIt) {
  const std::string pid_file = kAgent->dir().File("sleeper.pid");
  std::string error;
  auto connection = std::make_shared<platform::TcpConnection>(
      platform::ConnectTcp(kLoopback, static_cast<std::uint16_t>(kAgent->port()),
                           std::chrono::milliseconds(2000), error));
  ASSERT_TRUE(*connection) << error;
  guest::run::FrameReader reader;
  char buffer[4096];
  std::optional<guest::run::Frame> frame;
  const auto next = [&]() -> std::optional<guest::run::Frame> {
    long got;
    std::optional<guest::run::Frame> f;
    while (!(f = reader.Next()) &&
           (got = platform::ReceiveSome(*connection, buffer, sizeof buffer)) > 0) {
      reader.Add(buffer, static_cast<std::size_t>(got));
    }
    return f;
  };
  platform::SetReceiveTimeout(*connection, std::chrono::milliseconds(10000));
  frame = next();
  ASSERT_TRUE(frame && frame->type == 'C');
  const std::string start =
      EncodeFrame('H',
                  guest::run::ProofHello(kSecret, *guest::run::ChallengeNonce(frame->payload))) +
      EncodeFrame('N', "sleeper") +
      EncodeFrame('F', "#!/bin/sh\necho $$ > " + pid_file + ".part; mv " + pid_file + ".part " +
                           pid_file + "; exec sleep 1000\n") +
      EncodeFrame('R', "");
  ASSERT_TRUE(platform::SendAll(*connection, start.data(), start.size()));
  do {
    frame = next();
  } while (frame && frame->type != 'R' && frame->type != 'M');
  ASSERT_TRUE(frame && frame->type == 'R') << (frame ? frame->payload : "nothing");
  for (int i = 0; i < 1000 && !FileExists(pid_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t pid = static_cast<pid_t>(std::stol(ReadFileBytes(pid_file)));
  // 300 kB of input that the program never reads, still on its way when the host goes (the
  // agent learns of it from its next heartbeat, which the closed connection refuses).
  std::thread input([connection] {
    const std::string piece = EncodeFrame('I', std::string(60000, 'i'));
    for (int i = 0; i < 5; ++i) {
      if (!platform::SendAll(*connection, piece.data(), piece.size())) return;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(ProcessGone(pid));
  shutdown(static_cast<int>(connection->handle()), SHUT_RDWR);
  input.join();
  *connection = platform::TcpConnection();
  for (int i = 0; i < 1000 && !ProcessGone(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ProcessGone(pid));
  if (!ProcessGone(pid)) kill(pid, SIGKILL);
}

// A stand-in for an agent on the loopback address: it takes the session up to the start, says
// the program runs, and then says nothing more; or, as the older protocol's agent did, it waits
// for the host to speak first.
class SilentAgent {
 public:
  explicit SilentAgent(bool challenges = true) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&where), size) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
      return;
    }
    port_ = ntohs(where.sin_port);
    thread_ = std::thread([this, challenges] {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const std::string challenge =
          EncodeFrame('C', std::string(guest::run::kHello) + " " + std::string(64, 'a'));
      if (challenges) (void)!write(fd, challenge.data(), challenge.size());
      guest::run::FrameReader reader;
      char buffer[4096];
      bool run = false;
      while (!run) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        reader.Add(buffer, static_cast<std::size_t>(got));
        while (auto frame = reader.Next()) {
          std::string answer;
          if (frame->type == 'H') answer = EncodeFrame('H', guest::run::kHello);
          if (frame->type == 'R') answer = EncodeFrame('R', "4242"), run = true;
          (void)!write(fd, answer.data(), answer.size());
        }
      }
      // Silent from here on, until the host goes.
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
      close(fd);
    });
  }
  ~SilentAgent() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(HostSession, ABoardThatFallsSilentOrWhoseEmulatorEndsEndsTheSessionWithASentence) {
  const struct {
    const char* what;
    bool challenges;
    bool board_gone;
    const char* message;
  } cases[] = {
      {"silent", true, false, "the board stopped answering"},
      {"the emulator ended", true, true, "the board ended"},
      {"an agent of the older protocol", false, false, "sent no challenge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SilentAgent agent(c.challenges);
    ASSERT_NE(agent.port(), 0);
    RunRequest request;
    request.address = kLoopback;
    request.port = agent.port();
    request.secret = kSecret;
    request.name = "p";
    request.contents = "#!/bin/sh\n";
    request.silence = std::chrono::milliseconds(2000);
    RunHandlers handlers;
    int asked = 0;
    if (c.board_gone) {
      handlers.board_gone = [&asked]() -> std::string {
        return ++asked < 2 ? "" : "the board ended while the program ran";
      };
    }
    try {
      guest::run::RunInGuest(request, handlers);
      FAIL() << "the session ended without an error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST_F(AgentTest, TheDiscardPortTakesEverythingAndAnswersAtTheEnd) {
  std::string error;
  platform::TcpConnection connection =
      platform::ConnectTcp(kLoopback, static_cast<std::uint16_t>(kAgent->port() + 1),
                           std::chrono::milliseconds(2000), error);
  ASSERT_TRUE(connection) << error;
  const std::string bytes(200000, 'x');
  ASSERT_TRUE(platform::SendAll(connection, bytes.data(), bytes.size()));
  platform::EndSending(connection);
  char answer[8];
  EXPECT_EQ(platform::ReceiveSome(connection, answer, sizeof answer), 1);
  EXPECT_EQ(answer[0], 'k');
}

}  // namespace
}  // namespace velmor::test
