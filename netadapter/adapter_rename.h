// adapter_rename.h: giving a network connection a new connection name.
#pragma once

#include <string>

namespace velmor::netadapter {

// With a rename tool ("tap_rename"): runs it hidden in the "drv" folder with the parameters of
// BuildRenameParameters and waits for it. Without one: RenameConnectionInRegistry. A NULL or
// empty old name, a NULL new name, or a name longer than the connection-name limit renames
// nothing and starts nothing.
void RenameTapAdapter(const char* old_name, const char* new_name);

// Every connection, TAP adapter or not, whose name equals old_name byte for byte gets
// new_name. An empty old_name matches nothing.
void RenameConnectionInRegistry(const std::string& old_name, const std::string& new_name);

}  // namespace velmor::netadapter
