// interrupt.h: what a command says when the user interrupts it (Ctrl-C) while it works on
// something that goes on without it.
#pragma once

#include <cstddef>
#include <string>

namespace velmor::platform {

// The exit code of a command that an interrupt ended (128 + SIGINT, as shells report it).
inline constexpr int kInterruptedExit = 130;

// From the call on, an interrupt (Linux: SIGINT; Windows: Ctrl-C or Ctrl-Break in the console)
// writes text on standard error as it is and ends the process with kInterruptedExit. A later
// call replaces the text. At most the first kInterruptTextBytes of it are written.
inline constexpr std::size_t kInterruptTextBytes = 1024;
void SayOnInterrupt(const std::string& text);

}  // namespace velmor::platform
