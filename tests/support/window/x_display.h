// x_display.h: a connection to the X display that waits out a moment of refusal.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace velmor::test {

// The display of DISPLAY, or nullptr when there is none. A busy X server refuses connections
// for a moment while many tests connect at once (its queue of waiting connections is full), so
// a set DISPLAY is tried for a few seconds before it counts as missing.
inline Display* OpenDisplayPatiently() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (Display* display = XOpenDisplay(nullptr)) return display;
    if (std::getenv("DISPLAY") == nullptr || std::chrono::steady_clock::now() >= until) {
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace velmor::test
