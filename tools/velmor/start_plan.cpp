// start_plan.cpp: the start's preparations foreseen, and its pre-flight.
#include "tools/velmor/start_plan.h"

#include <algorithm>
#include <cstring>

#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/adapter_setup.h"
#include "launch/command_line.h"
#include "launch/start_decisions.h"
#include "netadapter/adapter_address.h"
#include "netadapter/host_interfaces.h"
#include "tools/velmor/emulator_lookup.h"
#include "tools/velmor/library.h"

namespace velmor::tool {
namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::string WantedAdapterName(const Context& context) {
  return launch::WantedAdapterName(config::CIni(context.ini_path));
}

void GiveWantedAdapter(const Context& context, EmulatorOptions& record) {
  std::string tap = launch::AdapterOfStart(config::CIni(context.ini_path), record);
  std::memcpy(record.tap, tap.c_str(), std::min(tap.size(), sizeof record.tap - 1));
}

std::vector<std::string> StartSteps(const Context& context, const EmulatorOptions& record) {
  config::CIni ini(context.ini_path);
  std::vector<std::string> steps;
  std::string tap = launch::AdapterOfStart(ini, record);
  if (launch::AssignsAdapter(ini, record)) {
    std::string section = ini.GetString(config::kTapDefaultSection, config::kTapDefaultVerKey, "");
    steps.push_back(
        "The configuration has no adapter yet: looking for TAP adapters (installing "
        "one with [" +
        section + "] when there is none), naming it " + Quoted(tap) +
        " and storing it; the adapter tools may take a while.");
  }
  const launch::AdapterAddressing addressing =
      launch::AdapterAddressOfStart(ini, Text(record.name, sizeof record.name));
  if (netadapter::TapAdapterReady(tap, addressing.address, addressing.mask)) {
    steps.push_back("The adapter " + Quoted(tap) + " has the network " + addressing.address + "/" +
                    addressing.mask + " and is up already.");
  } else {
    steps.push_back("Giving the adapter " + Quoted(tap) + " the address " + addressing.address +
                    "/" + addressing.mask + ".");
  }
  for (const launch::DiskImageField& image : launch::DiskImageFields(record)) {
    if (launch::MakesImage(context.work_dir, image)) {
      steps.push_back(
          "Making the " +
          std::string(image.field == std::string("sd") ? "SD image" : "hard-disk image") + " " +
          Quoted(image.file) + " (" + std::to_string(image.size) + " " + image.unit + ").");
    }
  }
  steps.push_back("Starting " + EmulatorProgram(context, record) + " for " +
                  Quoted(Text(record.name, sizeof record.name)) + ".");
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
  return launch::PreflightOfStart(context.work_dir, context.ini_path, record);
}

std::string FindingLine(const launch::Finding& finding) {
  return launch::SeverityWord(finding.severity) + ": " + finding.field + ": " + finding.message;
}

}  // namespace velmor::tool
