// configuration_copy.h: what new --from changes in a copy of a configuration so that the copy
// and the original never share a file or a network.
#pragma once

#include <string>

#include "Velmor.h"

namespace velmor::tool {

// value with every file named after from renamed after to: a word (between the start, the end
// and any of , = : ; / \ " and blanks) that is from, or from followed by '.', '-' or '_' and
// more, gets to in place of from. "path=linux.console,logfile=linux-serial.log" of linux is
// "path=b2.console,logfile=b2-serial.log" of b2; "linuxes.img" is not named after linux.
std::string RenamedAfter(const std::string& value, const std::string& from, const std::string& to);

// The record's own files (its disk images, its serial line's value and every peripheral slot's
// value) renamed after to (RenamedAfter of each). "" when done, else why a renamed value cannot
// be stored (a field too short for it), with the record then partly renamed.
std::string RenameFilesAfter(EmulatorOptions* record, const std::string& from,
                             const std::string& to);

// knlcmd with the address of every "guest_ip=" word moved into the network of host_address and
// mask, keeping its place in the network (192.168.7.2 of 192.168.7.1/24 becomes 192.168.8.2 for
// 192.168.8.1/24). A word whose value is no IPv4 address stays; so does all the rest.
std::string MovedGuestAddress(const std::string& knlcmd, const std::string& host_address,
                              const std::string& mask);

}  // namespace velmor::tool
