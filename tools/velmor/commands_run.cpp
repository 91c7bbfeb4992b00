// commands_run.cpp: run: a program built on the host, copied into the running guest over the
// board's TAP network and run there (under gdbserver with --debug), its input, output and exit
// status relayed.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/shell_word.h"
#include "guest/board_key.h"
#include "guest/guest_address.h"
#include "guest/program_machine.h"
#include "guest/run_session.h"
#include "platform/standard_streams.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/emulator_stop.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"

namespace fs = std::filesystem;

namespace velmor::tool {
namespace {

// The debugger that the attach line names: the one that reads ARM programs on a PC host; and
// where it finds the board's C library (the cross compiler's), for a program linked to it.
constexpr char kDebugger[] = "gdb-multiarch";
constexpr char kArmArch[] = "arm";
constexpr char kArmSysroot[] = "/usr/arm-linux-gnueabihf";
constexpr char kUsage[] = "velmor run [OPTIONS] NAME PROGRAM [ARG...]";
// gdbserver's own lines, apart from the program's standard error.
constexpr char kDebuggerPrefix[] = "gdbserver: ";

struct RunOptions {
  std::string name;
  std::string program;
  int debug_port = 0;
};

std::string ReadProgram(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::u8path(path), ec)) {
    throw Failure("no program '" + path + "' on the host" +
                  (fs::is_directory(fs::u8path(path), ec)
                       ? ": it is a folder, give the program's file"
                       : ""));
  }
  std::ifstream in(fs::u8path(path), std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) throw Failure("cannot read the program '" + path + "'");
  return bytes;
}

// Writes the debugger's bytes on standard error, each line begun with kDebuggerPrefix.
class DebuggerLines {
 public:
  void Write(const char* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
      if (at_line_start_) text += kDebuggerPrefix;
      text += data[i];
      at_line_start_ = data[i] == '\n';
    }
    platform::WriteStandardStream(true, text.data(), text.size());
  }

 private:
  bool at_line_start_ = true;
};

int Run(const Context& context, const RunOptions& options,
        const std::vector<std::string>& arguments) {
  const auto began = std::chrono::steady_clock::now();
  guest::run::RunRequest request;
  request.contents = ReadProgram(options.program);
  request.name = fs::u8path(options.program).filename().u8string();
  request.arguments = arguments;
  request.debug_port = static_cast<std::uint16_t>(options.debug_port);

  const EmulatorOptions record = RequireConfiguration(context, options.name);
  const std::string arch = Text(record.arch, sizeof record.arch);
  const std::string machine_problem = guest::ProgramMachineProblem(request.contents, arch);
  if (!machine_problem.empty()) {
    throw Failure("cannot run '" + options.program + "' on '" + options.name +
                  "': " + machine_problem);
  }
  const guest::GuestAddress guest =
      guest::GuestAddressOf(Text(record.knlcmd, sizeof record.knlcmd));
  if (guest.address.empty())
    throw Failure("'" + options.name + "' has no guest address: " + guest.problem);
  if (RunningEmulators(context, record).empty()) {
    throw Failure("no emulator of '" + options.name + "' runs (velmor start " + options.name +
                  " first)");
  }
  request.address = guest.address;
  try {
    request.secret = guest::ReadBoardKey(context.work_dir, options.name);
  } catch (const std::runtime_error& error) {
    throw Failure(error.what());
  }

  guest::run::RunHandlers handlers;
  handlers.output = [](const char* data, std::size_t size) {
    platform::WriteStandardStream(false, data, size);
  };
  handlers.error_output = [](const char* data, std::size_t size) {
    platform::WriteStandardStream(true, data, size);
  };
  auto debugger = std::make_shared<DebuggerLines>();
  handlers.debugger_output = [debugger](const char* data, std::size_t size) {
    debugger->Write(data, size);
  };
  handlers.read_input = platform::ReadStandardInput;
  handlers.board_gone = [&context, &record, &options]() -> std::string {
    if (!RunningEmulators(context, record).empty()) return "";
    return "the board '" + options.name + "' ended while the program ran (its emulator is gone)";
  };
  if (request.debug_port != 0) {
    const std::string target = guest.address + ":" + std::to_string(request.debug_port);
    const std::string sysroot =
        arch == kArmArch ? " -ex " + common::ShellWord(std::string("set sysroot ") + kArmSysroot)
                         : "";
    handlers.started = [target, sysroot, &options](const std::string& pid) {
      PrintProgress("'" + fs::u8path(options.program).filename().u8string() +
                    "' waits for the debugger in the guest (process " + pid + "); attach with:");
      PrintProgress(std::string(kDebugger) + " " + common::ShellWord(options.program) + sysroot +
                    " -ex " + common::ShellWord("target remote " + target));
    };
  }
  guest::run::ProgramEnd end;
  try {
    end = guest::run::RunInGuest(request, handlers);
  } catch (const std::runtime_error& error) {
    throw Failure(error.what());
  }
  const int code = guest::run::ExitCode(end);
  if (context.json) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count();
    PrintJson({{"exit", code}, {"ms", ms}});
  }
  return code;
}

// The usage line and the words after the options, which CLI11 cannot show for a command that
// hands them over unparsed.
class RunFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string("Usage: ") + kUsage + "\n";
  }
  std::string make_positionals(const CLI::App*) const override {
    return "\nPositionals:\n"
           "  NAME                        the configuration, whose emulator runs\n"
           "  PROGRAM                     the program on the host\n"
           "  ARG...                      the program's arguments, every word after PROGRAM as it "
           "is (options too): the tool's own options come before NAME\n";
  }
};

}  // namespace

void AddRunCommand(const CommandSet& set) {
  auto options = std::make_shared<RunOptions>();
  // Every word from NAME on is left unparsed (CLI11 stops at the first positional word): NAME,
  // PROGRAM and the program's own words, whatever they look like.
  auto command = std::make_shared<CLI::App*>(nullptr);
  CLI::App* run = AddCommand(
      set, set.app, "run",
      "copy a program built on the host into the running guest, run it there with the "
      "arguments and relay its input, output and exit status",
      true, [options, command](const Context& c) {
        std::vector<std::string> words = (*command)->remaining();
        if (words.size() < 2) {
          throw Failure(std::string("run needs NAME and PROGRAM: ") + kUsage, kExitUsage);
        }
        RunOptions chosen = *options;
        chosen.name = words[0];
        chosen.program = words[1];
        words.erase(words.begin(), words.begin() + 2);
        return Run(c, WithRegisteredName(c, chosen), words);
      });
  *command = run;
  run->add_option("--debug", options->debug_port,
                  "start it under gdbserver on this port (1 to 65535) in the guest, stopped before "
                  "its first instruction, and print how to attach")
      ->check(CLI::Range(1, 65535).description(""))
      ->type_name("PORT");
  run->prefix_command();
  run->formatter(std::make_shared<RunFormatter>());
}

}  // namespace velmor::tool
