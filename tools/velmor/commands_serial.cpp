// commands_serial.cpp: console, log, wait: a running board's serial line.
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "board/board_log.h"
#include "board/console_relay.h"
#include "platform/file_access.h"
#include "platform/serial_console.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/console_reach.h"
#include "tools/velmor/library.h"
#include "tools/velmor/line_report.h"
#include "tools/velmor/output.h"

namespace velmor::tool {

using board::BoardSerial;
using board::ConsoleEnd;
using board::LineWait;

namespace {

// One struct serves all three commands: console reads name and timeout, log reads name and follow,
// wait reads name, expression and timeout. A field that a command does not offer as an option
// keeps its default.
struct SerialArguments {
  std::string name;
  std::string expression;
  double timeout = -1;  // < 0: not given
  bool follow = false;
};

// The board's running emulator; a failure saying so when it does not run.
std::uint64_t RunningProcess(const board::BoardSerial& serial, const std::string& name) {
  std::optional<std::uint64_t> pid = board::RunningEmulatorProcess(serial);
  if (!pid) throw Failure("'" + name + "' does not run (velmor start " + name + " starts it)");
  return *pid;
}

// The checks go from what the configuration says to what the host is doing: the record, a socket
// on the serial line, whether this console can reach it, then a running emulator. Each failed
// check throws before AttachConsole is called, so a refusal names its own cause.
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
  const std::uint64_t pid = RunningProcess(serial, arguments.name);
  board::ConsoleOptions options;
  options.terminal = platform::InputIsTerminal();
  // Without --timeout the field keeps the default that ConsoleOptions gives it.
  if (arguments.timeout >= 0) options.timeout = TimeoutOf(arguments.timeout);
  std::string why;
  const ConsoleEnd end = board::AttachConsole(serial, pid, options, &why, [&] {
    if (options.terminal) {
      // Printed for a terminal only: with piped input nobody can press Ctrl-], and the relayed
      // output goes without the note.
      PrintProgress("attached to the serial line of '" + arguments.name + "'; Ctrl-] detaches");
    }
  });
  switch (end) {
    case ConsoleEnd::kBusy:
      throw Failure("another console is attached to the serial line of '" + arguments.name +
                    "', and the board takes one at a time: detach that one first (Ctrl-] there); "
                    "nothing was sent to the board");
    case ConsoleEnd::kNotConnected:
      // The board's emulator was found running: the socket's own error says the rest.
      throw Failure(why);
    case ConsoleEnd::kDetached:
      // The leading line break puts the note on a line of its own even when the board's output
      // stopped in mid-line.
      if (options.terminal) PrintProgress("\r\ndetached; '" + arguments.name + "' runs on");
      return kExitDone;
    case ConsoleEnd::kInputDone:
      return kExitDone;
    case ConsoleEnd::kBoardClosed:
      PrintProgress("the serial line of '" + arguments.name + "' closed (the emulator ended?)");
      return kExitDone;
    // Unlike a detach, the end of the input or a closed line, running out of time gives
    // kExitFailed, so a script can tell it from the other ends.
    case ConsoleEnd::kTimedOut:
      PrintError("the console ended at its --timeout");
      return kExitFailed;
  }
  // Every case above returns or throws, so this is reached only by a value that has no case.
  return kExitDone;
}

// Unlike Console and Wait, this does not ask for a running emulator: it needs only the
// configuration and its log file. An empty result from CopyLog becomes the failure that names the
// missing file.
int Log(const Context& context, const SerialArguments& arguments) {
  const EmulatorOptions record = RequireConfiguration(context, arguments.name);
  const BoardSerial serial = FindBoardSerial(context, arguments.name, record);
  const std::optional<bool> copied =
      board::CopyLog(serial, arguments.follow, platform::WriteOutputNow);
  if (!copied) {
    throw Failure("'" + arguments.name + "' has no serial output yet (no file " + serial.log_path +
                  ")");
  }
  return kExitDone;
}

}  // namespace

board::BoardSerial FindBoardSerial(const Context& context, const std::string& name,
                                   const EmulatorOptions& record) {
  return board::FindBoardSerial(board::BoardFolder{context.work_dir, context.ini_path}, name,
                                record);
}

board::ExtendedExpression ExpressionOf(const std::string& text) {
  std::string why;
  std::optional<board::ExtendedExpression> expression =
      board::ExtendedExpression::Compile(text, &why);
  if (!expression) {
    throw Failure("the expression '" + text + "' is not an extended regular expression: " + why,
                  kExitUsage);
  }
  // Moving the optional first makes the dereference an rvalue, so the compiled expression is moved
  // out rather than copied.
  return *std::move(expression);
}

std::chrono::milliseconds TimeoutOf(double seconds) {
  // Written as a negated >= so that NaN, which fails every comparison, is refused too. The upper
  // bound keeps the cast below defined: 1e9 seconds are 1e12 ms, well within a long long.
  if (!(seconds >= 0) || seconds > 1e9) {
    throw Failure("--timeout wants a number of seconds, 0 or more", kExitUsage);
  }
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// Turns the outcome of a wait into output and an exit code. The caller chooses the two JSON keys
// and may pass a document that already holds fields, to which the line and its time are added.
// Without a match no JSON is printed, even when json is set: the error, the last lines and
// kExitFailed are the whole answer.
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
  // Taken before any other work, so the time spent on the lookups below counts against the
  // timeout: if they take 2 s of a 60 s timeout, 58 s are left for the line.
  const auto since = std::chrono::steady_clock::now();
  // The expression and the timeout are checked before the configuration is looked up, so a
  // mistyped argument is reported as a usage error whatever the state of the board.
  const board::ExtendedExpression expression = ExpressionOf(arguments.expression);
  const std::chrono::milliseconds timeout =
      arguments.timeout >= 0 ? TimeoutOf(arguments.timeout) : board::kDefaultLineWait;
  const EmulatorOptions record = RequireConfiguration(context, arguments.name);
  const BoardSerial serial = FindBoardSerial(context, arguments.name, record);
  // Only this run's lines count: an earlier run's would answer for a board that is not there.
  const std::uint64_t pid = RunningProcess(serial, arguments.name);
  // LogStartOf needs the pid to find where this run's output begins in the log. The last argument
  // is a fixed point in time, not a duration.
  const LineWait wait = board::WaitForLine(serial, expression, board::LogStartOf(serial, pid),
                                           since, since + timeout);
  return ReportLineWait(arguments.name, wait, context.json, "line", "ms", Json::object());
}

}  // namespace

// The options write into a SerialArguments that the command's callback shares. The callback holds
// the shared_ptr by value, which keeps the struct alive after this function returns, when the
// command line is parsed and the command runs. Each command has its own struct, so a value parsed
// for one never shows up in another.
void AddSerialCommands(const CommandSet& set) {
  auto console_arguments = std::make_shared<SerialArguments>();
  CLI::App* console = AddCommandWithoutJson(
      set, set.app, "console",
      "attach to a running board's serial line (a terminal: raw, Ctrl-] detaches; otherwise "
      "standard input goes to the board until it ends and the board is quiet for a second)",
      "it relays the board's serial line as it is (velmor wait --json gives a line as JSON)",
      [console_arguments](const Context& c) {
        // The typed name is resolved to its registered spelling here, when the command runs,
        // because the context and the parsed name do not exist yet at registration.
        return Console(c, WithRegisteredName(c, *console_arguments));
      });
  console->add_option("NAME", console_arguments->name, "the configuration")->required();
  console->add_option("--timeout", console_arguments->timeout,
                      "end after this many seconds at the latest");

  auto log_arguments = std::make_shared<SerialArguments>();
  CLI::App* log = AddCommandWithoutJson(
      set, set.app, "log", "the board's serial output from its first line of boot",
      "it prints the board's serial output byte for byte, as the board wrote it (velmor wait "
      "--json gives a line as JSON)",
      [log_arguments](const Context& c) { return Log(c, WithRegisteredName(c, *log_arguments)); });
  log->add_option("NAME", log_arguments->name, "the configuration")->required();
  log->add_flag("-f,--follow", log_arguments->follow,
                "go on printing what the board writes, until its emulator ends");

  auto wait_arguments = std::make_shared<SerialArguments>();
  CLI::App* wait = AddCommand(
      set, set.app, "wait",
      "wait until a line of the board's serial output matches an extended regular expression "
      "(lines its running emulator wrote already count) and print it",
      true, [wait_arguments](const Context& c) {
        return Wait(c, WithRegisteredName(c, *wait_arguments));
      });
  wait->add_option("NAME", wait_arguments->name, "the configuration")->required();
  wait->add_option("REGEX", wait_arguments->expression, "the extended regular expression")
      ->required();
  // The 60 is written out by hand, while Wait takes its default from board::kDefaultLineWait:
  // change the two together.
  wait->add_option("--timeout", wait_arguments->timeout, "seconds to wait at most (default 60)");
}

}  // namespace velmor::tool
