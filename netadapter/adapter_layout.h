// adapter_layout.h: the file names, limits and command texts of the adapter subsystem.
#pragma once

#include <cstddef>

namespace velmor::netadapter {

// The refresh tool's list of adapters, in the "drv" folder: one connection name per line,
// optionally followed by kTapListNameEnd and text that is ignored.
inline constexpr char kTapListFileName[] = "taplist.dat";
inline constexpr char kTapListNameEnd = '|';
// Removed from both ends of a name in the list file.
inline constexpr char kTapListBlanks[] = " \t\n\v\f\r";

// Connection names are read as values of at most 260 bytes, their NUL included, so a longer
// name can never be matched, and one stored would never be read back.
inline constexpr std::size_t kConnectionNameLimit = 259;

// The system command that sets an adapter's address, found on the search path, and its
// parameter text: kNetshSetAddress, the quoted connection name, kNetshStatic, address, mask.
inline constexpr char kNetshProgram[] = "netsh";
inline constexpr char kNetshSetAddress[] = "interface ip set address";
inline constexpr char kNetshStatic[] = "static";

}  // namespace velmor::netadapter
