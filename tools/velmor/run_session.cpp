// run_session.cpp: the host's side of a session with the agent.
#include "tools/velmor/run_session.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/tcp_connection.h"

namespace velmor::tool::run {
namespace {

using platform::TcpConnection;

// Runs one program in the guest over a single TCP connection. RunInGuest exchanges hellos, streams
// the file, the arguments and an optional debug port, asks for the start, and after the process id
// arrives relays output until a status frame ends the run. Session joins the connection to the
// frame reader and turns failures of either into std::runtime_error. An optional input thread
// shares the connection and only sends, while the calling thread receives.
class Session {
 public:
  Session(const RunRequest& request)
      : where_(request.address + ":" + std::to_string(request.port)) {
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

  // The next frame; an 'M' frame becomes the agent's error, a malformed stream and the end of
  // the connection errors of their own.
  Frame Receive() {
    for (;;) {
      // Held frames are handed out before the socket is read: one receive may bring several, and
      // reading first could block although a whole frame is already here.
      if (auto frame = reader_.Next()) {
        if (frame->type == kMessageFrame) {
          throw std::runtime_error("the guest's agent: " + frame->payload);
        }
        return *frame;
      }
      // Next sets the error, so it is checked right after it. The reader drops all bytes from then
      // on, and without this check the loop would go on receiving for nothing.
      if (!reader_.error().empty()) Malformed(reader_.error());
      char buffer[64 * 1024];
      const long got = platform::ReceiveSome(*connection_, buffer, sizeof buffer);
      if (got == 0) {
        throw std::runtime_error("the agent at " + where_ + " ended the connection early");
      }
      if (got < 0) {
        throw std::runtime_error("no answer from the agent at " + where_ +
                                 " (the connection broke or timed out)");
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
  // Shared because the detached input thread may still use the connection after RunInGuest has
  // returned and this Session is gone.
  std::shared_ptr<TcpConnection> connection_;
  FrameReader reader_;
};

// Sends standard input from a thread of its own, so that output is relayed while it waits. It
// shares the connection, which stays open until both are done with it.
void StartInputThread(std::shared_ptr<TcpConnection> connection,
                      std::function<long(char*, std::size_t)> read_input) {
  // Detached, because the thread may be blocked in read_input when the program ends and joining it
  // would hold up the return. It captures copies, so it does not depend on the caller's
  // RunHandlers, but whatever read_input itself refers to must outlive the thread.
  std::thread([connection, read_input] {
    std::string buffer(kMaxPayload, '\0');
    for (;;) {
      const long got = read_input(&buffer[0], buffer.size());
      // The end of input, or a failed read, becomes an empty input frame. The condition below
      // sends before it tests got, so that this last frame still goes out.
      const std::string frame =
          EncodeFrame(kInputFrame, buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
      if (!platform::SendAll(*connection, frame.data(), frame.size()) || got <= 0) return;
    }
  }).detach();
}

}  // namespace

ProgramEnd RunInGuest(const RunRequest& request, const RunHandlers& handlers) {
  // Checked before connecting, so a name the guest would refuse opens no connection.
  const std::string name_problem = GuestNameProblem(request.name);
  if (!name_problem.empty()) throw std::runtime_error("the guest refuses " + name_problem);
  Session session(request);
  platform::SetReceiveTimeout(*session.connection(), kAnswerTimeout);

  // Everything before the start goes out in one stream; the agent answers the hello at once and
  // the start at the end.
  std::string upload = EncodeFrame(kHelloFrame, kHello);
  upload += EncodeFrame(kNameFrame, request.name);
  session.Send(upload);
  // Waiting here means a peer that does not speak this protocol version receives the name but none
  // of the program's bytes.
  const Frame hello = session.Receive();
  if (hello.type != kHelloFrame || hello.payload != kHello) {
    session.Malformed("its hello is not \"" + std::string(kHello) + "\"");
  }
  // The file in pieces gathered into sends of a few pieces each.
  std::string batch;
  // Contents of 150000 bytes go as pieces of 65536, 65536 and 18928; empty contents send no file
  // frame at all.
  for (std::size_t at = 0; at < request.contents.size(); at += kMaxPayload) {
    const std::size_t size = std::min<std::size_t>(kMaxPayload, request.contents.size() - at);
    batch += EncodeFrame(kFileFrame, request.contents.data() + at, size);
    // A full piece takes 65541 bytes with its header, so the fourth one brings the batch to
    // 262164, past the limit of 262144. A smaller rest stays in batch and leaves together with the
    // arguments and the run frame.
    if (batch.size() >= 4 * kMaxPayload) {
      session.Send(batch);
      batch.clear();
    }
  }
  for (const std::string& argument : request.arguments) {
    // This throws before the run frame is queued, so the guest is not asked to start the program.
    if (argument.size() > kMaxPayload || argument.find('\0') != std::string::npos) {
      throw std::runtime_error("an argument the guest cannot take (a NUL byte, or longer than " +
                               std::to_string(kMaxPayload) + " bytes)");
    }
    batch += EncodeFrame(kArgumentFrame, argument);
  }
  if (request.debug_port != 0) {
    batch += EncodeFrame(kDebugFrame, std::to_string(request.debug_port));
  }
  batch += EncodeFrame(kRunFrame, "");
  // With no reader there will be no input thread, so the empty frame that ends the program's input
  // is sent here.
  if (!handlers.read_input) batch += EncodeFrame(kInputFrame, "");
  session.Send(batch);

  const Frame started = session.Receive();
  // Emptiness needs its own test, since find_first_not_of finds nothing in an empty payload
  // either.
  if (started.type != kRunFrame || started.payload.empty() ||
      started.payload.find_first_not_of("0123456789") != std::string::npos) {
    session.Malformed("no process id after the start");
  }
  // Zero lifts the limit that held for the answers so far; a running program may stay silent for
  // much longer.
  platform::SetReceiveTimeout(*session.connection(), std::chrono::milliseconds(0));
  if (handlers.started) handlers.started(started.payload);
  // Started only after this thread's last Send, so frames from two threads cannot mix on the
  // connection.
  if (handlers.read_input) StartInputThread(session.connection(), handlers.read_input);

  for (;;) {
    const Frame frame = session.Receive();
    switch (frame.type) {
      case kOutputFrame:
        // Without a handler the output is discarded, but its frames are still received so that the
        // status behind them is reached.
        if (handlers.output) handlers.output(frame.payload.data(), frame.payload.size());
        break;
      case kErrorOutputFrame:
        if (handlers.error_output) {
          handlers.error_output(frame.payload.data(), frame.payload.size());
        }
        break;
      case kStatusFrame: {
        const auto end = ParseStatus(frame.payload);
        if (!end) session.Malformed("the status \"" + frame.payload + "\"");
        // The input thread may still hold the connection, so returning need not close it; sending
        // is therefore ended explicitly.
        platform::EndSending(*session.connection());
        return *end;
      }
      // Message frames do not get here, because Receive has already thrown for them.
      default:
        session.Malformed(std::string("a frame of type '") + frame.type +
                          "' while the program runs");
    }
  }
}

}  // namespace velmor::tool::run
