// run_protocol.h: the frames that the tool and the guest's agent
// (examples/vexpress-a9-linux/guest/agent/velmor-agent.c) exchange for `velmor run`. A frame is
// one type byte, the payload's length in four bytes (most significant first) and the payload.
// The order of a session and the meaning of each type are described in the agent's source; both
// sides refuse what breaks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmor::tool::run {

// The agent's port on the guest's address; the port after it throws bytes away (the copy's
// floor in the benchmark).
inline constexpr std::uint16_t kAgentPort = 7719;
inline constexpr std::uint16_t kDiscardPort = kAgentPort + 1;
// Both sides say this first.
inline constexpr char kHello[] = "velmor-agent 1";
// No payload is longer; the program goes in pieces of this size.
inline constexpr std::uint32_t kMaxPayload = 65536;
inline constexpr std::size_t kHeaderSize = 5;
// The longest file name the guest takes for the program.
inline constexpr std::size_t kMaxNameBytes = 255;

// Host to guest.
inline constexpr char kHelloFrame = 'H';
inline constexpr char kNameFrame = 'N';
inline constexpr char kFileFrame = 'F';
inline constexpr char kArgumentFrame = 'A';
inline constexpr char kDebugFrame = 'G';
inline constexpr char kRunFrame = 'R';
inline constexpr char kInputFrame = 'I';
// Guest to host (besides the hello and the run's answer).
inline constexpr char kOutputFrame = 'O';
inline constexpr char kErrorOutputFrame = 'E';
inline constexpr char kStatusFrame = 'S';
inline constexpr char kMessageFrame = 'M';

struct Frame {
  char type = 0;
  std::string payload;
};

// The frame's bytes, header first. The payload must be at most kMaxPayload bytes.
std::string EncodeFrame(char type, const std::string& payload);
std::string EncodeFrame(char type, const char* data, std::size_t size);

// Takes a stream's bytes as they arrive and gives whole frames back, refusing a header whose
// length passes kMaxPayload before any of its payload is waited for.
class FrameReader {
 public:
  // Adds received bytes.
  void Add(const char* data, std::size_t size);
  // The next whole frame, if one has arrived. After a refused header it gives nothing more and
  // error() says why.
  std::optional<Frame> Next();
  const std::string& error() const { return error_; }
  // True while bytes of a frame not yet whole are held.
  bool partial() const { return !buffer_.empty(); }

 private:
  std::string buffer_;
  std::string error_;
};

// How a program in the guest ended.
struct ProgramEnd {
  bool signaled = false;
  int number = 0;  // the exit status or the signal's number
};

// A status frame's payload, "exit N" (0..255) or "signal N" (1..127), nothing else.
std::optional<ProgramEnd> ParseStatus(const std::string& payload);

// The tool's exit code for the end: the status, or 128 + the signal's number, as a shell gives.
int ExitCode(const ProgramEnd& end);

// Where a file name in the guest would be refused (empty, ".", "..", a '/' or NUL byte, too
// long): the reason, else "".
std::string GuestNameProblem(const std::string& name);

}  // namespace velmor::tool::run
