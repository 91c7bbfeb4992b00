// console_reach.cpp: the local socket that the platform's console cannot open.
#include "tools/velmor/console_reach.h"

#include "platform/serial_console.h"

namespace velmor::tool {

std::optional<std::string> UnreachableBySerialConsole(const launch::SerialLine& line) {
  if (!line.has_socket || line.socket.path.empty()) return std::nullopt;
  if (platform::ConsoleReachesLocalSockets()) return std::nullopt;
  return "is the local socket '" + line.socket.path +
         "', which velmor console cannot open on Windows: give the console's chardev a TCP "
         "socket of the loopback address in place of path=" +
         line.socket.path + ", such as " + kLoopbackSocketForm +
         " (a port of the configuration's own)";
}

}  // namespace velmor::tool
