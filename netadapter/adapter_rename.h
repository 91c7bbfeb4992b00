// adapter_rename.h: giving a network connection a new connection name.
#pragma once

#include <string>

namespace velmor::netadapter {

// With a rename tool ("tap_rename"): runs it hidden in the "drv" folder with the parameters of
// BuildRenameParameters and waits for it. Without one: RenameConnectionWithoutTool. A NULL or
// empty old name, a NULL new name, a name longer than the connection-name limit, or an old
// name that no TAP adapter carries renames nothing and starts nothing.
void RenameTapAdapter(const char* old_name, const char* new_name);

// Without the tool, by the platform's own means (Windows: the connections' "Name" values;
// Linux: the interface itself): every connection whose name equals old_name byte for byte gets
// new_name, provided a TAP
// adapter carries that name: other connections (the host's Ethernet, a bridge) are never
// renamed. An empty old_name matches nothing.
void RenameConnectionWithoutTool(const std::string& old_name, const std::string& new_name);

}  // namespace velmor::netadapter
