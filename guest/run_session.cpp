// run_session.cpp: the host's side of a session with the agent.
#include "guest/run_session.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/tcp_connection.h"

namespace velmor::guest::run {
namespace {

using platform::TcpConnection;
using Clock = std::chrono::steady_clock;

class Session {
 public:
  Session(const RunRequest& request, const RunHandlers& handlers)
      : where_(request.address + ":" + std::to_string(request.port)), handlers_(handlers) {
    std::string error;
    connection_ = std::make_shared<TcpConnection>(
        platform::ConnectTcp(request.address, request.port, kConnectTimeout, error));
    if (!*connection_) {
      throw std::runtime_error("no agent answers at " + where_ + " (" + error +
                               "); is the guest up and does it run the agent?");
    }
  }

  void Send(const std::string& bytes) {
    if (!platform::SendAll(*connection_, bytes.data(), bytes.size())) {
      throw std::runtime_error("the connection to the agent at " + where_ + " broke");
    }
  }

  // The next frame within silence; an 'M' frame becomes the agent's error, a malformed stream,
  // the end of the connection, the board's end and its silence errors of their own.
  Frame Receive(std::chrono::milliseconds silence, const std::string& silent = "") {
    const auto until = Clock::now() + silence;
    for (;;) {
      if (auto frame = reader_.Next()) {
        if (frame->type == kMessageFrame) {
          throw std::runtime_error("the guest's agent: " + frame->payload);
        }
        return *frame;
      }
      if (!reader_.error().empty()) Malformed(reader_.error());
      const int ready = platform::WaitToReceive(*connection_, kBoardCheckInterval);
      if (ready == 0) {
        if (handlers_.board_gone) {
          const std::string gone = handlers_.board_gone();
          if (!gone.empty()) throw std::runtime_error(gone);
        }
        if (Clock::now() >= until) {
          if (!silent.empty()) throw std::runtime_error(silent);
          throw std::runtime_error("the board stopped answering: nothing came from the agent at " +
                                   where_ + " for " + std::to_string(silence.count() / 1000) +
                                   " s");
        }
        continue;
      }
      char buffer[64 * 1024];
      const long got = ready < 0 ? -1 : platform::ReceiveSome(*connection_, buffer, sizeof buffer);
      if (got <= 0) {
        // A board that has gone ends the connection too: say which it was.
        if (handlers_.board_gone) {
          const std::string gone = handlers_.board_gone();
          if (!gone.empty()) throw std::runtime_error(gone);
        }
        throw std::runtime_error(got == 0 ? "the agent at " + where_ + " ended the connection early"
                                          : "the connection to the agent at " + where_ + " broke");
      }
      reader_.Add(buffer, static_cast<std::size_t>(got));
    }
  }

  [[noreturn]] void Malformed(const std::string& what) {
    throw std::runtime_error("the agent at " + where_ + " sent something malformed: " + what);
  }

  std::shared_ptr<TcpConnection> connection() const { return connection_; }

 private:
  std::string where_;
  const RunHandlers& handlers_;
  std::shared_ptr<TcpConnection> connection_;
  FrameReader reader_;
};

// Sends standard input from a thread of its own, so that output is relayed while it waits. It
// shares the connection, which stays open until both are done with it.
void StartInputThread(std::shared_ptr<TcpConnection> connection,
                      std::function<long(char*, std::size_t)> read_input) {
  std::thread([connection, read_input] {
    std::string buffer(kMaxPayload, '\0');
    for (;;) {
      const long got = read_input(&buffer[0], buffer.size());
      const std::string frame =
          EncodeFrame(kInputFrame, buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
      if (!platform::SendAll(*connection, frame.data(), frame.size()) || got <= 0) return;
    }
  }).detach();
}

void Deliver(const std::function<void(const char*, std::size_t)>& handler, const Frame& frame) {
  if (handler) handler(frame.payload.data(), frame.payload.size());
}

}  // namespace

ProgramEnd RunInGuest(const RunRequest& request, const RunHandlers& handlers) {
  const std::string name_problem = GuestNameProblem(request.name);
  if (!name_problem.empty()) throw std::runtime_error("the guest refuses " + name_problem);
  for (const std::string& argument : request.arguments) {
    if (argument.size() > kMaxPayload || argument.find('\0') != std::string::npos) {
      throw std::runtime_error("an argument the guest cannot take (a NUL byte, or longer than " +
                               std::to_string(kMaxPayload) + " bytes)");
    }
  }
  Session session(request, handlers);

  // The agent speaks first: its challenge, answered with the proof of the board's key.
  // An agent of the older protocol waits for the host to speak first.
  const Frame challenge = session.Receive(
      kChallengeTimeout, "the agent at " + request.address + ":" + std::to_string(request.port) +
                             " sent no challenge within " +
                             std::to_string(kChallengeTimeout.count() / 1000) +
                             " s: does the guest run an older agent? (make its initramfs anew: "
                             "bash scripts/setup-linux-guest.sh)");
  if (challenge.type == kHelloFrame) {
    session.Malformed("it speaks an older protocol than \"" + std::string(kHello) +
                      "\" (make the guest's initramfs anew: bash scripts/setup-linux-guest.sh)");
  }
  const auto nonce =
      challenge.type == kChallengeFrame ? ChallengeNonce(challenge.payload) : std::nullopt;
  if (!nonce) session.Malformed("its challenge is not \"" + std::string(kHello) + " NONCE\"");
  // Everything before the start goes out in one stream after the proof; the agent answers the
  // proof at once and the start at the end.
  std::string upload = EncodeFrame(kHelloFrame, ProofHello(request.secret, *nonce));
  upload += EncodeFrame(kNameFrame, request.name);
  session.Send(upload);
  const Frame hello = session.Receive(kAnswerTimeout);
  if (hello.type != kHelloFrame || hello.payload != kHello) {
    session.Malformed("its hello is not \"" + std::string(kHello) + "\"");
  }
  // The file in pieces gathered into sends of a few pieces each.
  std::string batch;
  for (std::size_t at = 0; at < request.contents.size(); at += kMaxPayload) {
    const std::size_t size = std::min<std::size_t>(kMaxPayload, request.contents.size() - at);
    batch += EncodeFrame(kFileFrame, request.contents.data() + at, size);
    if (batch.size() >= 4 * kMaxPayload) {
      session.Send(batch);
      batch.clear();
    }
  }
  for (const std::string& argument : request.arguments) {
    batch += EncodeFrame(kArgumentFrame, argument);
  }
  if (request.debug_port != 0) {
    batch += EncodeFrame(kDebugFrame, std::to_string(request.debug_port));
  }
  batch += EncodeFrame(kRunFrame, "");
  if (!handlers.read_input) batch += EncodeFrame(kInputFrame, "");
  session.Send(batch);

  const Frame started = session.Receive(kAnswerTimeout);
  if (started.type != kRunFrame || started.payload.empty() ||
      started.payload.find_first_not_of("0123456789") != std::string::npos) {
    session.Malformed("no process id after the start");
  }
  if (handlers.started) handlers.started(started.payload);
  if (handlers.read_input) StartInputThread(session.connection(), handlers.read_input);

  for (;;) {
    const Frame frame = session.Receive(request.silence);
    switch (frame.type) {
      case kOutputFrame:
        Deliver(handlers.output, frame);
        break;
      case kErrorOutputFrame:
        Deliver(handlers.error_output, frame);
        break;
      case kDebuggerFrame:
        Deliver(handlers.debugger_output ? handlers.debugger_output : handlers.error_output, frame);
        break;
      case kHeartbeatFrame:
        break;
      case kStatusFrame: {
        const auto end = ParseStatus(frame.payload);
        if (!end) session.Malformed("the status \"" + frame.payload + "\"");
        platform::EndSending(*session.connection());
        return *end;
      }
      default:
        session.Malformed(std::string("a frame of type '") + frame.type +
                          "' while the program runs");
    }
  }
}

}  // namespace velmor::guest::run
