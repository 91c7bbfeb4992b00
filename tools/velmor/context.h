// context.h: what every command works on: the working directory, its Emulator.ini, the output
// form, and the one way a command fails.
#pragma once

#include <stdexcept>
#include <string>

namespace velmor::tool {

// Exit codes: done, failed, wrong usage.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A command that cannot do what was asked throws this; main prints the message on standard
// error and ends with the code.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, int code = kExitFailed)
      : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

struct Context {
  // The working directory as given (-C) or the current one, made absolute.
  std::string work_dir;
  // work_dir joined with "Emulator.ini".
  std::string ini_path;
  // --json: data as one JSON document on standard output.
  bool json = false;
};

// Resolves dir ("" for the current directory), hands it to the library (SetCurrentWorkPath)
// and to the tool's own copy of the configuration code, and checks that Emulator.ini is there.
Context OpenWorkDirectory(const std::string& dir, bool json);

// The working directory's and Emulator.ini's paths as OpenWorkDirectory gives them, for a
// command that makes them or needs neither: nothing is checked or handed to the library.
Context NameWorkDirectory(const std::string& dir, bool json);

// Throws "cannot change /path/Emulator.ini: why" when the file may not be changed, before a
// command changes anything.
void RequireWritable(const Context& context);

// "no configuration named 'x' in /path/Emulator.ini" and its kin end in this.
std::string InIni(const Context& context);

}  // namespace velmor::tool
