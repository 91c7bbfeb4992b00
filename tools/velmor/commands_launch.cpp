// commands_launch.cpp: start, errors, cmdline: the emulator of a configuration.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/board_log.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/command_line.h"
#include "launch/quick_boot.h"
#include "launch/start_decisions.h"
#include "launch/start_sequence.h"
#include "platform/file_access.h"
#include "platform/interrupt.h"
#include "platform/program_search.h"
#include "platform/running_emulator.h"
#include "platform/standard_output.h"
#include "platform/window.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/emulator_lookup.h"
#include "tools/velmor/emulator_stop.h"
#include "tools/velmor/library.h"
#include "tools/velmor/line_report.h"
#include "tools/velmor/output.h"
#include "tools/velmor/start_plan.h"

namespace velmor::tool {
namespace {

// How long the start looks for the emulator's process after starting it.
constexpr std::chrono::milliseconds kStartedProcessLookup{2000};

std::string ErrorText(const std::string& name) {
  int length = GetStartEmulatorErrInfo(name.c_str(), nullptr, 0);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  int stored = GetStartEmulatorErrInfo(name.c_str(), buffer.data(), static_cast<unsigned>(length));
  std::string text(buffer.data(), static_cast<std::size_t>(stored > 0 ? stored : 0));
  // The report ends each line with CR LF; the terminal wants the platform's own.
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines.push_back(text[i]);
  }
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return lines;
}

struct StartArguments {
  std::string name;
  std::string wait_expression;  // "" without --wait
  double timeout = -1;          // < 0: not given
  bool force = false;
  bool cold = false;
};

// The emulator's process just after its start: found once it shows what identifies it.
std::uint64_t StartedProcess(const platform::EmulatorIdentity& identity) {
  const auto until = std::chrono::steady_clock::now() + kStartedProcessLookup;
  for (;;) {
    std::vector<platform::RunningEmulator> running = platform::FindRunningEmulators(identity);
    if (!running.empty()) return running.front().pid;
    if (std::chrono::steady_clock::now() >= until) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// What a start that did not start the emulator says; kExitFailed.
int ReportNotStarted(const Context& context, const std::string& name,
                     const EmulatorOptions& record) {
  const std::string program = EmulatorProgram(context, record);
  if (!platform::FindProgram(context.work_dir, program)) {
    PrintError("'" + name + "' did not start: the emulator program '" + program + "' " +
               (platform::ProgramFileExists(context.work_dir, program)
                    ? "is not executable"
                    : "was found neither in the working directory nor on the search path"));
    return kExitFailed;
  }
  std::string text = ErrorText(name);
  PrintError("'" + name + "' did not start" +
             (text.empty() ? std::string(", and the emulator wrote nothing")
                           : std::string("; the emulator wrote:")));
  if (!text.empty()) PrintProgress(text);
  return kExitFailed;
}

int Start(const Context& context, const StartArguments& arguments) {
  const auto since = std::chrono::steady_clock::now();
  const std::string& name = arguments.name;
  // Wrong usage is refused before anything is started or changed.
  std::optional<board::ExtendedExpression> expression;
  if (!arguments.wait_expression.empty()) expression = ExpressionOf(arguments.wait_expression);
  const std::chrono::milliseconds timeout =
      arguments.timeout >= 0 ? TimeoutOf(arguments.timeout) : board::kDefaultLineWait;
  EmulatorOptions record = RequireConfiguration(context, name);
  // Without the pre-flight, which names it among the rest, before anything is prepared.
  if (arguments.force && EmulatorProgram(context, record).empty()) {
    throw Failure("the catalog names no emulator program for the architecture '" +
                  Text(record.arch, sizeof record.arch) + "'" + InIni(context));
  }
  const board::BoardSerial serial = FindBoardSerial(context, name, record);
  std::uint64_t log_start = 0;
  std::optional<StartWatch> watch;
  launch::StartOptions options;
  options.cold = arguments.cold;
  // The pre-flight runs in the start, under its lock, so that what it finds still holds when
  // the adapter steps run; a start that would fail or do other than configured changes nothing.
  if (!arguments.force) {
    options.preflight = [&context](const EmulatorOptions& checked) {
      return Preflight(context, checked);
    };
  }
  options.before_preparations = [&](const EmulatorOptions& prepared,
                                    const std::vector<launch::Finding>& findings) {
    for (const launch::Finding& finding : findings) PrintError(FindingLine(finding));
    watch = WatchStart(context, prepared);
    for (const std::string& step : StepsAhead(context, *watch)) PrintProgress(step);
    log_start = board::PrepareLogForStart(serial);
    // From here on an interrupt may leave the emulator running, which is what a start is for.
    platform::SayOnInterrupt("velmor: interrupted; '" + name +
                             "' is left running if its emulator had started (velmor stop " + name +
                             " stops it)\n");
  };
  launch::StartOutcome outcome;
  {
    // The adapter tools that the start may run talk to the terminal, not to standard output.
    auto aside = platform::SendStandardOutputToError();
    outcome = launch::StartConfiguration(name, options);
  }
  if (watch) {
    for (const StepTaken& step : StepsTaken(context, *watch)) {
      if (step.failed) {
        PrintError(step.text);
      } else {
        PrintProgress(step.text);
      }
    }
  }
  if (!outcome.cold_reason.empty()) PrintError("'" + name + "': " + outcome.cold_reason);
  std::uint64_t pid = 0;
  bool started_now = false;
  switch (outcome.result) {
    case launch::StartResult::kNotLocked:
      throw Failure(outcome.why);
    case launch::StartResult::kRefused:
      for (const launch::Finding& finding : outcome.findings) PrintError(FindingLine(finding));
      throw Failure("'" + name +
                    "' not started: the pre-flight found the errors above (velmor "
                    "check " +
                    name + " lists them; start --force starts all the same)");
    case launch::StartResult::kNoConfiguration:
      throw Failure("no configuration named '" + name + "'" + InIni(context));
    case launch::StartResult::kNoProgram:
      throw Failure("the catalog names no emulator program for the architecture '" +
                    Text(record.arch, sizeof record.arch) + "'" + InIni(context));
    case launch::StartResult::kAdapterNotSetUp: {
      // The library starts no emulator on an adapter it could not set up.
      const std::string problem = AdapterProblemAfterStart(context, name);
      PrintError("'" + name + "' not started: " + (problem.empty() ? outcome.why : problem));
      return kExitFailed;
    }
    case launch::StartResult::kNoBoardKey:
      // Nor without the key that its guest is to be shown.
      PrintError("'" + name + "' not started: " + outcome.why);
      return kExitFailed;
    case launch::StartResult::kNotStarted:
      return ReportNotStarted(context, name, record);
    case launch::StartResult::kAnotherUsers:
      // A second emulator would fight it for the adapter and the images.
      throw Failure("'" + name + "' not started: " + AnotherUsersBoard(name, outcome.pid) +
                    "; stop it as that user first");
    case launch::StartResult::kRunsAlready:
      pid = outcome.pid;
      log_start = board::LogStartOf(serial, pid);
      break;
    case launch::StartResult::kWindowToFront: {
      std::vector<platform::RunningEmulator> running = RunningEmulators(context, record);
      if (!running.empty()) {
        pid = running.front().pid;
        log_start = board::LogStartOf(serial, pid);
        break;
      }
      // The library answers a start with a window titled like the board's by bringing that
      // window forward; when it is no emulator of this folder (another program's, another
      // folder's board), nothing was started.
      const std::string& title = serial.identity.title;
      const std::string what = "an open window titled '" + title +
                               "' was brought to the front; no emulator of this folder runs";
      if (context.json) {
        PrintJson({{"name", name}, {"pid", 0}, {"started", false}, {"window", title}});
      }
      PrintError("'" + name + "' not started: " + what);
      return kExitFailed;
    }
    case launch::StartResult::kStarted:
      started_now = true;
      // A restored board's log is the saved boot's, then its own: its ready line counts.
      if (outcome.restored) log_start = 0;
      pid = StartedProcess(serial.identity);
      if (pid != 0) board::RememberLogStart(serial, pid, log_start);
      break;
  }
  if (!started_now && !context.json) {
    // A second emulator would fight the first for its adapter and images.
    PrintLine("'" + name + "' runs already (process " + std::to_string(pid) + ")");
  }
  if (pid != 0) {
    platform::SayOnInterrupt("velmor: interrupted; '" + name + "' is left running (velmor stop " +
                             name + " stops it)\n");
  }
  const auto started_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - since);
  EmulatorOptions started = LoadRecord(name);
  const std::string adapter = Text(started.tap, sizeof started.tap);
  // "running_already": this start found the board's emulator running and started none.
  Json document{{"name", name},
                {"pid", pid},
                {"adapter", adapter},
                {"started_ms", started_ms.count()},
                {"running_already", !started_now}};
  if (started_now) {
    document["boot"] = outcome.restored ? "restored" : "cold";
    if (!outcome.cold_reason.empty())
      document["cold_reason"] = "'" + name + "': " + outcome.cold_reason;
  }
  if (started_now && !context.json) {
    PrintLine((outcome.restored ? "restored '" : "started '") + name + "' on adapter " + adapter);
  }
  if (!expression) {
    if (context.json) PrintJson(document);
    return kExitDone;
  }
  const board::LineWait wait =
      board::WaitForLine(serial, *expression, log_start, since, since + started_ms + timeout);
  return ReportLineWait(name, wait, context.json, "line", "line_ms", document);
}

int Errors(const Context& context, const std::string& name) {
  RequireConfiguration(context, name);
  std::string text = ErrorText(name);
  if (context.json) {
    PrintJson({{"name", name}, {"text", text}});
  } else if (!text.empty()) {
    PrintLine(text);
  }
  return kExitDone;
}

int CommandLine(const Context& context, const std::string& name) {
  EmulatorOptions record = RequireConfiguration(context, name);
  std::string program = EmulatorProgram(context, record);
  GiveWantedAdapter(context, record);
  const config::CIni ini(context.ini_path);
  launch::EmulatorCommandLine line = launch::EmulatorCommandLineOf(ini, record);
  launch::AddQuickBootPiece(line, ini, context.work_dir, name);
  const std::string parameters = launch::ParameterText(line);
  if (context.json) {
    // Each piece with what it came from: which field, or which peripheral slot.
    Json pieces = Json::array();
    for (const launch::ArgumentPiece& piece : line.pieces) {
      Json entry = {{"from", launch::SourceWord(piece.source)}, {"arguments", piece.arguments}};
      if (piece.source == launch::ArgumentSource::kPeripheral) entry["slot"] = piece.slot;
      pieces.push_back(entry);
    }
    PrintJson({{"program", program},
               {"parameters", parameters},
               {"arguments", launch::Arguments(line)},
               {"pieces", pieces}});
  } else {
    PrintLine(program + parameters);
  }
  return kExitDone;
}

}  // namespace

void AddLaunchCommands(const CommandSet& set) {
  auto start_arguments = std::make_shared<StartArguments>();
  CLI::App* start = AddCommand(set, set.app, "start", "start a configuration's emulator", true,
                               [start_arguments](const Context& c) {
                                 return Start(c, WithRegisteredName(c, *start_arguments));
                               });
  start->add_option("NAME", start_arguments->name, "the configuration")->required();
  start->add_option("--wait", start_arguments->wait_expression,
                    "then wait for a line of the board's serial output that matches this "
                    "extended regular expression, and print it");
  start->add_option("--timeout", start_arguments->timeout,
                    "seconds that --wait waits at most (default 60)");
  start->add_flag("--force", start_arguments->force, "start without the pre-flight (velmor check)");
  start->add_flag("--cold", start_arguments->cold,
                  "boot from scratch even where quick_boot=1 would restore the saved state, and "
                  "drop that state");

  auto errors_name = std::make_shared<std::string>();
  CLI::App* errors = AddCommand(
      set, set.app, "errors", "what the emulator wrote at its last start", true,
      [errors_name](const Context& c) { return Errors(c, RegisteredName(c, *errors_name)); });
  errors->add_option("NAME", *errors_name, "the configuration")->required();

  auto cmdline_name = std::make_shared<std::string>();
  CLI::App* cmdline =
      AddCommand(set, set.app, "cmdline",
                 "the program and arguments start would pass, with nothing prepared or touched",
                 true, [cmdline_name](const Context& c) {
                   return CommandLine(c, RegisteredName(c, *cmdline_name));
                 });
  cmdline->add_option("NAME", *cmdline_name, "the configuration")->required();

  AddCheckCommand(set);
}

}  // namespace velmor::tool
