// console_reach.h: whether `velmor console` of this build can reach a configuration's serial
// line, decided once for the console itself and for the pre-flight's warning.
#pragma once

#include <optional>
#include <string>

#include "launch/serial_line.h"

namespace velmor::tool {

// The loopback TCP form a console peripheral takes where local sockets cannot be reached.
inline constexpr char kLoopbackSocketForm[] = "host=127.0.0.1,port=PORT";

// Why the console cannot reach line, after "the serial line of 'NAME' ": a local socket where
// the platform's console reaches TCP sockets only; nothing when it can (or the line is no
// socket, which the console says on its own).
std::optional<std::string> UnreachableBySerialConsole(const launch::SerialLine& line);

}  // namespace velmor::tool
