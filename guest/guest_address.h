// guest_address.h: where the host finds a running guest: the address that the configuration's
// kernel command line gives it.
#pragma once

#include <string>

namespace velmor::guest {

struct GuestAddress {
  std::string address;  // dotted IPv4, "" when none was found
  std::string problem;  // why none was found, in words ("" when address is set)
};

// The guest's address from a kernel command line: the value of "guest_ip=" (what the example's
// init gives eth0), else the first field of the kernel's own "ip=CLIENT:..." (when it is an
// address, not "dhcp" and its kin). The command line is split into words as the kernel splits
// it (blanks, with double quotes keeping blanks inside); when a name comes more than once the
// last one counts, as the kernel's own parameters do.
GuestAddress GuestAddressOf(const std::string& kernel_command_line);

// True for four decimal numbers 0..255 joined by dots, without leading zeros.
bool IsDottedIpv4(const std::string& text);

}  // namespace velmor::guest
