// commands_launch_pending.cpp: without the launch in the build, the launch commands are absent.
#include "tools/velmor/commands.h"

namespace velmor::tool {

void AddLaunchCommands(const CommandSet&) {}

}  // namespace velmor::tool
