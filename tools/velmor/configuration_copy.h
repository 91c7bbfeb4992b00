// configuration_copy.h: what new --from changes in a copy of a configuration so that the copy
// and the original never share a file or a network.
#pragma once

#include <string>
#include <vector>

#include "Velmor.h"

namespace velmor::config {
class CIni;
}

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

// The TCP port the record's serial line listens on (launch::SerialLineOf of its command line),
// "" when it listens on none (a local socket, a file, the terminal). The Windows form of a
// board's console is such a port of its own.
std::string ConsolePortOf(const config::CIni& ini, const EmulatorOptions& record);

// The first port after port that none of used is, counting on from 1024 after 65535; "" when
// port is no port number or every other port is used.
std::string NextFreePort(const std::string& port, const std::vector<std::string>& used);

// The record's serial line value and every peripheral slot's value with each word (as
// RenamedAfter counts words) that is port replaced by to: "host=127.0.0.1,port=7730" becomes
// "host=127.0.0.1,port=7731". "" when done, else why a value cannot be stored.
std::string RenumberPort(EmulatorOptions* record, const std::string& port, const std::string& to);

// knlcmd with the address of every "guest_ip=" word moved into the network of host_address and
// mask, keeping its place in the network (192.168.7.2 of 192.168.7.1/24 becomes 192.168.8.2 for
// 192.168.8.1/24). A word whose value is no IPv4 address stays; so does all the rest.
std::string MovedGuestAddress(const std::string& knlcmd, const std::string& host_address,
                              const std::string& mask);

}  // namespace velmor::tool
