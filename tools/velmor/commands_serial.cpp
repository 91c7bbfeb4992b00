// commands_serial.cpp: console, log, wait: a running board's serial line.
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/file_access.h"
#include "platform/serial_console.h"
#include "tools/velmor/board_serial.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/console_reach.h"
#include "tools/velmor/console_relay.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"

namespace velmor::tool {
namespace {

struct SerialArguments {
  std::string name;
  std::string expression;
  double timeout = -1;  // < 0: not given
  bool follow = false;
};

int Console(const Context& context, const SerialArguments& arguments) {
  const EmulatorOptions record = RequireConfiguration(context, arguments.name);
  const BoardSerial serial = FindBoardSerial(context, arguments.name, record);
  if (!serial.line.has_socket) {
    throw Failure("the serial line of '" + arguments.name + "' " +
                  launch::SocketAdvice(serial.line));
  }
  if (std::optional<std::string> why = UnreachableBySerialConsole(serial.line)) {
    throw Failure("the serial line of '" + arguments.name + "' " + *why);
  }
  if (!EmulatorRuns(serial)) throw Failure("'" + arguments.name + "' does not run");
  ConsoleOptions options;
  options.terminal = platform::InputIsTerminal();
  if (arguments.timeout >= 0) options.timeout = TimeoutOf(arguments.timeout);
  if (options.terminal) {
    PrintProgress("attached to the serial line of '" + arguments.name + "'; Ctrl-] detaches");
  }
  const ConsoleEnd end = RunConsole(context.work_dir, serial.line.socket, options);
  switch (end) {
    case ConsoleEnd::kDetached:
      if (options.terminal) PrintProgress("\r\ndetached; '" + arguments.name + "' runs on");
      return kExitDone;
    case ConsoleEnd::kInputDone:
      return kExitDone;
    case ConsoleEnd::kBoardClosed:
      PrintProgress("the serial line of '" + arguments.name + "' closed (the emulator ended?)");
      return kExitDone;
    case ConsoleEnd::kTimedOut:
      PrintError("the console ended at its --timeout");
      return kExitFailed;
  }
  return kExitDone;
}

int Log(const Context& context, const SerialArguments& arguments) {
  const EmulatorOptions record = RequireConfiguration(context, arguments.name);
  const BoardSerial serial = FindBoardSerial(context, arguments.name, record);
  std::uint64_t offset = 0;
  bool seen = false;
  for (;;) {
    std::optional<platform::FileTail> tail = platform::ReadSharedFileFrom(serial.log_path, offset);
    if (tail && tail->size < offset) {
      offset = 0;
      tail = platform::ReadSharedFileFrom(serial.log_path, 0);
    }
    if (tail) {
      seen = true;
      offset += tail->bytes.size();
      if (!platform::WriteOutputNow(tail->bytes)) return kExitDone;
    }
    if (!arguments.follow) break;
    if (!EmulatorRuns(serial)) {
      // What it wrote last, then the end.
      tail = platform::ReadSharedFileFrom(serial.log_path, offset);
      if (tail && tail->size >= offset) platform::WriteOutputNow(tail->bytes);
      return kExitDone;
    }
    std::this_thread::sleep_for(kRunningPollInterval);
  }
  if (!seen) {
    throw Failure("'" + arguments.name + "' has no serial output yet (no file " + serial.log_path +
                  ")");
  }
  return kExitDone;
}

}  // namespace

int ReportLineWait(const std::string& name, const LineWait& wait, bool json, const char* line_key,
                   const char* ms_key, Json document) {
  if (!wait.matched) {
    PrintError(wait.emulator_ended ? "'" + name + "' ended before a line matched"
                                   : "no line of '" + name + "' matched within the timeout");
    if (!wait.last_lines.empty()) {
      PrintProgress("its last lines:");
      for (const std::string& line : wait.last_lines) PrintProgress(line);
    }
    return kExitFailed;
  }
  if (json) {
    document[line_key] = wait.line;
    document[ms_key] = wait.at.count();
    PrintJson(document);
  } else {
    PrintLine(wait.line);
  }
  return kExitDone;
}

namespace {

int Wait(const Context& context, const SerialArguments& arguments) {
  const auto since = std::chrono::steady_clock::now();
  const EmulatorOptions record = RequireConfiguration(context, arguments.name);
  const BoardSerial serial = FindBoardSerial(context, arguments.name, record);
  const std::chrono::milliseconds timeout =
      arguments.timeout >= 0 ? TimeoutOf(arguments.timeout) : kDefaultLineWait;
  const LineWait wait = WaitForLine(serial, arguments.expression, since, since + timeout);
  return ReportLineWait(arguments.name, wait, context.json, "line", "ms", Json::object());
}

}  // namespace

void AddSerialCommands(const CommandSet& set) {
  auto console_arguments = std::make_shared<SerialArguments>();
  CLI::App* console = AddCommand(
      set, set.app, "console",
      "attach to a running board's serial line (a terminal: raw, Ctrl-] detaches; otherwise "
      "standard input goes to the board until it ends and the board is quiet for a second)",
      false, [console_arguments](const Context& c) {
        return Console(c, WithRegisteredName(c, *console_arguments));
      });
  console->add_option("NAME", console_arguments->name, "the configuration")->required();
  console->add_option("--timeout", console_arguments->timeout,
                      "end after this many seconds at the latest");

  auto log_arguments = std::make_shared<SerialArguments>();
  CLI::App* log = AddCommand(
      set, set.app, "log", "the board's serial output from its first line of boot", false,
      [log_arguments](const Context& c) { return Log(c, WithRegisteredName(c, *log_arguments)); });
  log->add_option("NAME", log_arguments->name, "the configuration")->required();
  log->add_flag("-f,--follow", log_arguments->follow,
                "go on printing what the board writes, until its emulator ends");

  auto wait_arguments = std::make_shared<SerialArguments>();
  CLI::App* wait = AddCommand(
      set, set.app, "wait",
      "wait until a line of the board's serial output matches an extended regular expression "
      "(lines written already count) and print it",
      true, [wait_arguments](const Context& c) {
        return Wait(c, WithRegisteredName(c, *wait_arguments));
      });
  wait->add_option("NAME", wait_arguments->name, "the configuration")->required();
  wait->add_option("REGEX", wait_arguments->expression, "the extended regular expression")
      ->required();
  wait->add_option("--timeout", wait_arguments->timeout, "seconds to wait at most (default 60)");
}

}  // namespace velmor::tool
