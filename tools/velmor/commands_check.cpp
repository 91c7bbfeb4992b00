// commands_check.cpp: check: what would make a start fail, found before it, changing nothing.
#include <memory>
#include <string>
#include <vector>

#include "tools/velmor/commands.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"
#include "tools/velmor/start_plan.h"

namespace velmor::tool {
namespace {

// Runs the pre-flight that a start also runs, on the configuration's record, and reports its
// findings without starting anything. The findings come out as a JSON list or as one text line
// each. The exit code depends only on whether an error is among them, so it is the same in both
// forms.
int Check(const Context& context, const std::string& name) {
  EmulatorOptions record = RequireConfiguration(context, name);
  std::vector<launch::Finding> findings = Preflight(context, record);
  if (context.json) {
    // Without findings the array stays empty but is still printed, so a script can rely on
    // "problems" being there.
    Json problems = Json::array();
    for (const launch::Finding& finding : findings) {
      problems.push_back({{"severity", launch::SeverityWord(finding.severity)},
                          {"field", finding.field},
                          {"message", finding.message}});
    }
    PrintJson({{"name", name}, {"problems", problems}});
  } else if (findings.empty()) {
    PrintLine("'" + name + "': no problem found");
  } else {
    for (const launch::Finding& finding : findings) PrintLine(FindingLine(finding));
  }
  // Warnings alone: the start works as configured.
  return launch::HasErrors(findings) ? kExitFailed : kExitDone;
}

}  // namespace

void AddCheckCommand(const CommandSet& set) {
  auto name = std::make_shared<std::string>();
  CLI::App* check = AddCommand(
      set, set.app, "check", "what would make the start fail, found before it; changes nothing",
      true, [name](const Context& c) { return Check(c, RegisteredName(c, *name)); });
  check->add_option("NAME", *name, "the configuration")->required();
}

}  // namespace velmor::tool
