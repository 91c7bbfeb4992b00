// run_protocol.h: the frames that the host and the guest's agent exchange for `velmor run`, for
// the host's C++: the names and limits of guest/protocol/velmor_protocol.h (which the agent
// includes too, and which describes a session) and the reading and writing of frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "guest/protocol/velmor_protocol.h"

namespace velmor::guest::run {

// The agent's port on the guest's address; the port after it throws bytes away (the copy's
// floor in the benchmark).
inline constexpr std::uint16_t kAgentPort = VELMOR_AGENT_PORT;
inline constexpr std::uint16_t kDiscardPort = kAgentPort + 1;
inline constexpr char kHello[] = VELMOR_HELLO;
inline constexpr std::uint32_t kMaxPayload = VELMOR_MAX_PAYLOAD;
inline constexpr std::size_t kHeaderSize = VELMOR_HEADER_SIZE;
inline constexpr std::size_t kMaxNameBytes = VELMOR_MAX_NAME;

inline constexpr char kHelloFrame = VELMOR_FRAME_HELLO;
inline constexpr char kNameFrame = VELMOR_FRAME_NAME;
inline constexpr char kFileFrame = VELMOR_FRAME_FILE;
inline constexpr char kArgumentFrame = VELMOR_FRAME_ARGUMENT;
inline constexpr char kDebugFrame = VELMOR_FRAME_DEBUG;
inline constexpr char kRunFrame = VELMOR_FRAME_RUN;
inline constexpr char kInputFrame = VELMOR_FRAME_INPUT;
inline constexpr char kChallengeFrame = VELMOR_FRAME_CHALLENGE;
inline constexpr char kOutputFrame = VELMOR_FRAME_OUTPUT;
inline constexpr char kErrorOutputFrame = VELMOR_FRAME_ERROR_OUTPUT;
inline constexpr char kDebuggerFrame = VELMOR_FRAME_DEBUGGER;
inline constexpr char kHeartbeatFrame = VELMOR_FRAME_HEARTBEAT;
inline constexpr char kStatusFrame = VELMOR_FRAME_STATUS;
inline constexpr char kMessageFrame = VELMOR_FRAME_MESSAGE;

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
std::string FormatStatus(const ProgramEnd& end);

// The tool's exit code for the end: the status, or 128 + the signal's number, as a shell gives.
int ExitCode(const ProgramEnd& end);

// Where a file name in the guest would be refused (empty, ".", "..", a '/' or NUL byte, too
// long): the reason, else "".
std::string GuestNameProblem(const std::string& name);

// The secret of a key file's bytes; nothing when they are no key file.
std::optional<std::string> KeySecret(const std::string& key_file);
// A key file's bytes for a secret of VELMOR_KEY_HEX hex digits.
std::string KeyFile(const std::string& secret);

// The challenge's nonce ("velmor-agent 2 NONCE"); nothing when it is no challenge of this
// protocol.
std::optional<std::string> ChallengeNonce(const std::string& payload);
// The host's hello that answers a challenge: the protocol and the proof of the secret.
std::string ProofHello(const std::string& secret, const std::string& nonce);

}  // namespace velmor::guest::run
