// adapter_rename.cpp: renaming through the driver's rename tool or the platform's own means.
#include "netadapter/adapter_rename.h"

#include <cstring>

#include "config/ini_layout.h"
#include "config/work_path.h"
#include "netadapter/adapter_layout.h"
#include "netadapter/adapter_list.h"
#include "netadapter/adapter_tools.h"
#include "netadapter/tool_parameters.h"
#include "platform/adapter.h"
#include "process/process_runner.h"

namespace velmor::netadapter {
namespace {

bool UsableName(const char* name) {
  return name != nullptr && std::strlen(name) <= kConnectionNameLimit;
}

}  // namespace

void RenameTapAdapter(const char* old_name, const char* new_name) {
  // An empty old name would match every connection whose name is empty or unreadable.
  if (!UsableName(old_name) || !UsableName(new_name) || *old_name == '\0') return;
  // Neither the tool nor the platform is asked to rename a connection that is not a TAP
  // adapter's.
  if (TapInstanceIdsNamed(old_name).empty()) return;
  const ToolDescription tool = ReadToolDescription(config::kTapRenameSection);
  if (!tool.present()) {
    RenameConnectionWithoutTool(old_name, new_name);
    return;
  }
  std::string discarded_output;
  process::RunCaptureOutput(ToolProgramPath(tool),
                            BuildRenameParameters(tool.param, old_name, new_name),
                            config::GetDrvDirectory(), discarded_output);
}

void RenameConnectionWithoutTool(const std::string& old_name, const std::string& new_name) {
  if (old_name.empty() || TapInstanceIdsNamed(old_name).empty()) return;
  platform::RenameConnections(old_name, new_name);
}

}  // namespace velmor::netadapter
