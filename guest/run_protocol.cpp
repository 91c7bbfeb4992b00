// run_protocol.cpp: frames in and out, through the protocol's C code.
#include "guest/run_protocol.h"

#include <cstring>

namespace velmor::guest::run {

std::string EncodeFrame(char type, const char* data, std::size_t size) {
  std::string frame(kHeaderSize + size, '\0');
  unsigned char head[kHeaderSize];
  velmor_put_header(head, type, static_cast<std::uint32_t>(size));
  std::memcpy(&frame[0], head, kHeaderSize);
  if (size != 0) std::memcpy(&frame[kHeaderSize], data, size);
  return frame;
}

std::string EncodeFrame(char type, const std::string& payload) {
  return EncodeFrame(type, payload.data(), payload.size());
}

void FrameReader::Add(const char* data, std::size_t size) {
  if (error_.empty()) buffer_.append(data, size);
}

std::optional<Frame> FrameReader::Next() {
  if (!error_.empty() || buffer_.size() < kHeaderSize) return std::nullopt;
  char type = 0;
  std::uint32_t length = 0;
  if (velmor_get_header(reinterpret_cast<const unsigned char*>(buffer_.data()), &type, &length) !=
      0) {
    error_ =
        "a frame of " + std::to_string(length) + " bytes, more than " + std::to_string(kMaxPayload);
    buffer_.clear();
    return std::nullopt;
  }
  if (buffer_.size() < kHeaderSize + length) return std::nullopt;
  Frame frame{type, buffer_.substr(kHeaderSize, length)};
  buffer_.erase(0, kHeaderSize + length);
  return frame;
}

std::optional<ProgramEnd> ParseStatus(const std::string& payload) {
  int signaled = 0, number = 0;
  if (!velmor_parse_status(payload.data(), payload.size(), &signaled, &number)) return std::nullopt;
  return ProgramEnd{signaled != 0, number};
}

std::string FormatStatus(const ProgramEnd& end) {
  char text[32];
  const std::size_t size = velmor_format_status(text, sizeof text, end.signaled, end.number);
  return std::string(text, size);
}

int ExitCode(const ProgramEnd& end) { return end.signaled ? 128 + end.number : end.number; }

std::string GuestNameProblem(const std::string& name) {
  if (velmor_name_valid(name.data(), name.size())) return "";
  if (name.empty() || name == "." || name == "..") return "'" + name + "' names no file";
  if (name.size() > kMaxNameBytes) {
    return "a file name longer than " + std::to_string(kMaxNameBytes) + " bytes";
  }
  return "a file name with '/' or a NUL byte";
}

std::optional<std::string> KeySecret(const std::string& key_file) {
  char secret[VELMOR_KEY_HEX + 1];
  if (!velmor_key_secret(key_file.data(), key_file.size(), secret)) return std::nullopt;
  return std::string(secret, VELMOR_KEY_HEX);
}

std::string KeyFile(const std::string& secret) {
  std::string bytes(VELMOR_KEY_FILE_SIZE, '\0');
  if (secret.size() == VELMOR_KEY_HEX) velmor_key_file(secret.data(), &bytes[0]);
  return bytes;
}

std::optional<std::string> ChallengeNonce(const std::string& payload) {
  const std::string prefix = std::string(kHello) + " ";
  if (payload.size() != prefix.size() + VELMOR_NONCE_HEX ||
      payload.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  const std::string nonce = payload.substr(prefix.size());
  if (nonce.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return nonce;
}

std::string ProofHello(const std::string& secret, const std::string& nonce) {
  char proof[VELMOR_PROOF_HEX + 1];
  if (secret.size() != VELMOR_KEY_HEX || nonce.size() != VELMOR_NONCE_HEX) return kHello;
  velmor_proof(secret.data(), nonce.data(), proof);
  return std::string(kHello) + " " + proof;
}

}  // namespace velmor::guest::run
