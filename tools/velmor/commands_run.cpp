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
#include "platform/standard_streams.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/emulator_stop.h"
#include "tools/velmor/guest_address.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"
#include "tools/velmor/run_session.h"

namespace fs = std::filesystem;

namespace velmor::tool {
namespace {

// The debugger that the attach line names: the one that reads ARM programs on a PC host.
constexpr char kDebugger[] = "gdb-multiarch";

struct RunOptions {
  std::string name;
  std::string program;
  int debug_port = 0;
};

std::string ReadProgram(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::u8path(path), ec)) {
    throw Failure("no program '" + path + "' on the host");
  }
  std::ifstream in(fs::u8path(path), std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) throw Failure("cannot read the program '" + path + "'");
  return bytes;
}

int Run(const Context& context, const RunOptions& options,
        const std::vector<std::string>& arguments) {
  const auto began = std::chrono::steady_clock::now();
  run::RunRequest request;
  request.contents = ReadProgram(options.program);
  request.name = fs::u8path(options.program).filename().u8string();
  request.arguments = arguments;
  request.debug_port = static_cast<std::uint16_t>(options.debug_port);

  const EmulatorOptions record = RequireConfiguration(context, options.name);
  const GuestAddress guest = GuestAddressOf(Text(record.knlcmd, sizeof record.knlcmd));
  if (guest.address.empty())
    throw Failure("'" + options.name + "' has no guest address: " + guest.problem);
  if (RunningEmulators(context, record).empty()) {
    throw Failure("no emulator of '" + options.name + "' runs (velmor start " + options.name +
                  " first)");
  }
  request.address = guest.address;

  run::RunHandlers handlers;
  handlers.output = [](const char* data, std::size_t size) {
    platform::WriteStandardStream(false, data, size);
  };
  handlers.error_output = [](const char* data, std::size_t size) {
    platform::WriteStandardStream(true, data, size);
  };
  handlers.read_input = platform::ReadStandardInput;
  if (request.debug_port != 0) {
    const std::string target = guest.address + ":" + std::to_string(request.debug_port);
    handlers.started = [target, &options](const std::string& pid) {
      PrintProgress("'" + fs::u8path(options.program).filename().u8string() +
                    "' waits for the debugger in the guest (process " + pid + "); attach with:");
      PrintProgress(std::string(kDebugger) + " " + common::ShellWord(options.program) + " -ex " +
                    common::ShellWord("target remote " + target));
    };
  }
  run::ProgramEnd end;
  try {
    end = run::RunInGuest(request, handlers);
  } catch (const std::runtime_error& error) {
    throw Failure(error.what());
  }
  const int code = run::ExitCode(end);
  if (context.json) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count();
    PrintJson({{"exit", code}, {"ms", ms}});
  }
  return code;
}

}  // namespace

void AddRunCommand(const CommandSet& set) {
  auto options = std::make_shared<RunOptions>();
  // The words after PROGRAM are the program's own, options included; CLI11 leaves them in the
  // subcommand's remaining list, read when the action runs.
  auto command = std::make_shared<CLI::App*>(nullptr);
  CLI::App* run =
      AddCommand(set, set.app, "run",
                 "copy a program built on the host into the running guest, run it there with the "
                 "arguments and relay its input, output and exit status",
                 true, [options, command](const Context& c) {
                   std::vector<std::string> arguments = (*command)->remaining();
                   return Run(c, WithRegisteredName(c, *options), arguments);
                 });
  *command = run;
  run->add_option("--debug", options->debug_port,
                  "start it under gdbserver on this port in the guest, stopped before its first "
                  "instruction, and print how to attach")
      ->check(CLI::Range(1, 65535));
  run->add_option("NAME", options->name, "the configuration, whose emulator runs")->required();
  run->add_option("PROGRAM", options->program, "the program on the host")->required();
  run->prefix_command();
}

}  // namespace velmor::tool
