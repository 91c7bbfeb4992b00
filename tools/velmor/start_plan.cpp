// start_plan.cpp: the start's preparations foreseen, and its pre-flight.
#include "tools/velmor/start_plan.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/adapter_setup.h"
#include "launch/command_line.h"
#include "launch/start_decisions.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_list.h"
#include "netadapter/host_interfaces.h"
#include "platform/file_access.h"
#include "platform/running_emulator.h"
#include "tools/velmor/console_reach.h"
#include "tools/velmor/emulator_lookup.h"
#include "tools/velmor/guest_setup.h"
#include "tools/velmor/library.h"
#include "tools/velmor/line_report.h"

namespace velmor::tool {
namespace {

// Foretells a start without carrying it out: which adapter it would use, which steps it would take
// and what stands in its way. The decisions come from the launch functions, which read
// Emulator.ini and the record; this code words them for the user. StartSteps lists the steps in
// order, while Preflight gathers the emulators already running for the configuration before it
// runs the checks.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The field that makes the serial line's socket: the peripheral value that holds its "path=",
// else the serial line's own.
std::string SerialLineField(const EmulatorOptions& record) {
  const std::uint32_t used = launch::PeripheralSlotsInUse(record);
  for (std::uint32_t i = 0; i < used; ++i) {
    const std::string value =
        Text(record.peri_slots[i].peri_param, sizeof record.peri_slots[i].peri_param);
    if (value.find("path=") != std::string::npos) {
      return config::FormatName(config::kPeriParamKeyFormat, i);
    }
  }
  return config::kSerParamKey;
}

}  // namespace

std::string WantedAdapterName(const Context& context) {
  return launch::WantedAdapterName(config::CIni(context.ini_path));
}

void GiveWantedAdapter(const Context& context, EmulatorOptions& record) {
  // StartSteps asks the same function, so the record receives the name that the steps announce.
  std::string tap = launch::AdapterOfStart(config::CIni(context.ini_path), record);
  std::memcpy(record.tap, tap.c_str(), std::min(tap.size(), sizeof record.tap - 1));
}

StartWatch WatchStart(const Context& context, const EmulatorOptions& record) {
  StartWatch watch;
  watch.name = Text(record.name, sizeof record.name);
  const config::CIni ini(context.ini_path);
  watch.assigns_adapter = launch::AssignsAdapter(ini, record);
  if (!watch.assigns_adapter) {
    const launch::AdapterAddressing wanted = launch::AdapterAddressOfStart(ini, watch.name);
    watch.adapter_ready_before = netadapter::TapAdapterReady(Text(record.tap, sizeof record.tap),
                                                             wanted.address, wanted.mask);
  }
  for (const launch::DiskImageField& image : launch::DiskImageFields(record)) {
    if (launch::MakesImage(context.work_dir, image)) watch.images.push_back(image);
  }
  return watch;
}

std::vector<std::string> StepsAhead(const Context& context, const StartWatch& watch) {
  std::vector<std::string> steps;
  if (watch.assigns_adapter) {
    config::CIni ini(context.ini_path);
    std::string section = ini.GetString(config::kTapDefaultSection, config::kTapDefaultVerKey, "");
    steps.push_back(
        "The configuration has no adapter yet: looking for TAP adapters (installing "
        "one with [" +
        section + "] when there is none) to name it " + Quoted(WantedAdapterName(context)) +
        " (or the next free name after it) and store it; the adapter tools may take a while.");
  }
  return steps;
}

std::vector<StepTaken> StepsTaken(const Context& context, const StartWatch& watch) {
  config::CIni ini(context.ini_path);
  std::vector<StepTaken> steps;
  const EmulatorOptions now = LoadRecord(watch.name);
  const std::string tap = Text(now.tap, sizeof now.tap);
  if (watch.assigns_adapter) {
    if (tap.empty()) {
      // Also the word of a start whose emulator did not run, before the emulator's own reason.
      steps.push_back(
          {"No adapter was stored for the configuration: a start stores the adapter "
           "it assigns only once the emulator runs.",
           true});
    } else {
      steps.push_back({"Assigned the adapter " + Quoted(tap) + " and stored it.", false});
    }
  }
  // The start gives an address only when both texts are dotted addresses.
  const launch::AdapterAddressing wanted = launch::AdapterAddressOfStart(ini, watch.name);
  if (!tap.empty() && netadapter::ParseDottedIpv4(wanted.address) &&
      netadapter::ParseDottedIpv4(wanted.mask)) {
    const std::string network = wanted.address + "/" + wanted.mask;
    const std::optional<netadapter::AdapterAddress> after =
        netadapter::FindTapAdapterByConnectionName(tap);
    auto in_network = [&](const std::optional<netadapter::AdapterAddress>& adapter) {
      return adapter &&
             netadapter::SameNetwork(adapter->address, adapter->mask, wanted.address, wanted.mask);
    };
    if (!after) {
      steps.push_back(
          {"There is no TAP adapter " + Quoted(tap) + ": no address was given to it.", true});
    } else if (watch.adapter_ready_before) {
      steps.push_back(
          {"The adapter " + Quoted(tap) + " has the network " + network + " and is up already.",
           false});
    } else if (in_network(after)) {
      steps.push_back({"Gave the adapter " + Quoted(tap) + " the address " + network + ".", false});
    } else {
      steps.push_back(
          {"The adapter " + Quoted(tap) + " did not get the address " + network +
               (after->address.empty() ? std::string(" (it has none)")
                                       : " (it has " + after->address + "/" + after->mask + ")") +
               ".",
           true});
    }
  }
  for (const launch::DiskImageField& image : watch.images) {
    const std::string what = image.field == std::string("sd") ? "SD image" : "hard-disk image";
    if (platform::ExistsFrom(context.work_dir, image.file)) {
      steps.push_back({"Made the " + what + " " + Quoted(image.file) + " (" +
                           std::to_string(image.size) + " " + image.unit + ").",
                       false});
    } else {
      steps.push_back({"The " + what + " " + Quoted(image.file) + " was not made: the image tool " +
                           Quoted(ini.GetString(config::kImgToolSection, config::kImgToolKey, "")) +
                           " left no file.",
                       true});
    }
  }
  return steps;
}

std::string AdapterProblemAfterStart(const Context& context, const std::string& name) {
  const config::CIni ini(context.ini_path);
  const EmulatorOptions record = LoadRecord(name);
  const std::string adapter = launch::AdapterOfStart(ini, record);
  std::string problem =
      launch::NetworkOverlapProblem(ini, name, adapter, netadapter::ListHostInterfaces());
  if (problem.empty()) problem = launch::AdapterChangeProblem(ini, name, adapter);
  return problem;
}

std::vector<launch::Finding> Preflight(const Context& context, const EmulatorOptions& record) {
  std::vector<launch::Finding> findings =
      launch::PreflightOfStart(context.work_dir, context.ini_path, record);
  NameGuestSetUp(context, record, findings);
  // The tool's own console: a line it cannot reach here is the tool's finding, not the start's.
  const std::string name = Text(record.name, sizeof record.name);
  if (std::optional<std::string> why =
          UnreachableBySerialConsole(FindBoardSerial(context, name, record).line)) {
    findings.push_back(launch::Finding{launch::Severity::kWarning, SerialLineField(record),
                                       "The serial line " + *why + "."});
  }
  return findings;
}

std::string FindingLine(const launch::Finding& finding) {
  return launch::SeverityWord(finding.severity) + ": " + finding.field + ": " + finding.message;
}

}  // namespace velmor::tool
