// board_key.cpp: the key file made, kept and read.
#include "guest/board_key.h"

#include <filesystem>
#include <stdexcept>

#include "guest/guest_address.h"
#include "guest/run_protocol.h"
#include "platform/file_access.h"
#include "platform/private_file.h"

namespace fs = std::filesystem;

namespace velmor::guest {
namespace {

// Keeps one secret per board in a key file in the working directory. A start goes through
// PrepareBoardKey, which asks for a key only when the kernel command line gives a guest address;
// EnsureBoardKey then makes one unless a good one is there, and ReadBoardKey fetches the secret
// later. They all judge the contents with SecretIn, so what the start keeps is what the reader
// accepts. Making a key reports failure as a returned sentence, reading one as an exception.
constexpr char kKeySuffix[] = ".key";

// Gives nullopt both for a file that cannot be read and for bytes that are no key, so ReadBoardKey
// tells the two apart beforehand.
std::optional<std::string> SecretIn(const std::string& file) {
  const std::optional<std::string> bytes = platform::ReadSharedFile(file);
  if (!bytes) return std::nullopt;
  return run::KeySecret(*bytes);
}

}  // namespace

std::string BoardKeyFile(const std::string& work_dir, const std::string& name) {
  return (fs::u8path(work_dir) / fs::u8path(name + kKeySuffix)).u8string();
}

bool HoldsBoardKey(const std::string& file) { return SecretIn(file).has_value(); }

std::string EnsureBoardKey(const std::string& work_dir, const std::string& name) {
  const std::string file = BoardKeyFile(work_dir, name);
  if (SecretIn(file)) return "";
  // Two hex digits are written for each byte, hence half as many bytes as digits.
  unsigned char random[VELMOR_KEY_HEX / 2];
  if (!platform::RandomBytes(random, sizeof random)) {
    return "the system gave no random bytes for the board's key";
  }
  char secret[VELMOR_KEY_HEX + 1];
  velmor_hex(random, sizeof random, secret);
  const std::string error = platform::WritePrivateFile(file, run::KeyFile(secret));
  if (!error.empty()) return "cannot write the board's key '" + file + "': " + error;
  return "";
}

std::string PrepareBoardKey(const std::string& work_dir, const std::string& name,
                            const std::string& kernel_command_line) {
  // "" here means that no key is needed, which the caller cannot tell from a key made.
  if (GuestAddressOf(kernel_command_line).address.empty()) return "";
  return EnsureBoardKey(work_dir, name);
}

std::string ReadBoardKey(const std::string& work_dir, const std::string& name) {
  const std::string file = BoardKeyFile(work_dir, name);
  const std::string unreadable = platform::WhyNotReadable(file);
  // Absence is reported before unreadability, since each needs its own advice.
  if (!platform::ExistsFrom("", file)) {
    throw std::runtime_error("the board '" + name + "' has no key (" + file +
                             "): its start makes one; start it with velmor start " + name);
  }
  if (!unreadable.empty()) {
    throw std::runtime_error("cannot read the board's key '" + file + "' (" + unreadable +
                             "): only the owner of the board's folder may run programs on it");
  }
  const std::optional<std::string> secret = SecretIn(file);
  if (!secret) {
    throw std::runtime_error("'" + file + "' is no board key: remove it and start the board " +
                             "again (velmor stop " + name + ", velmor start " + name + ")");
  }
  return *secret;
}

}  // namespace velmor::guest
