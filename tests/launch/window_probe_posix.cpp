// window_probe_posix.cpp: the helper's X window seen through libX11, linked into the test.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/launch/window_probe.h"
#include "tests/support/window/window_protocol.h"
#include "tests/support/window/x_display.h"

namespace velmor::test {

std::string WindowsUnavailableReason() {
  Display* display = OpenDisplayPatiently();
  if (display == nullptr) return "needs an X display (DISPLAY; scripts/test.sh starts Xvfb)";
  XCloseDisplay(display);
  return std::string();
}

std::string WindowHelperPath() { return VELMOR_WINDOW_PROGRAM; }

const char* CoveredMode() { return window::kBehind; }

WindowState ProbeWindow(const std::string& ids) {
  WindowState state;
  std::istringstream words(ids);
  unsigned long window = 0;
  unsigned long cover = 0;
  words >> window >> cover;
  Display* display = OpenDisplayPatiently();
  if (display == nullptr) return state;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) != 0) {
    state.shown = attributes.map_state == IsViewable;
  }
  // The root's children come bottom first. Other tests' windows may lie on top of both, so
  // the window counts as in front when nothing of its own helper covers it.
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    std::vector<Window> order(children, children + count);
    long window_at = -1, cover_at = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == window) window_at = static_cast<long>(i);
      if (order[i] == cover) cover_at = static_cast<long>(i);
    }
    state.in_front = window_at >= 0 && window_at > cover_at;
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return state;
}

}  // namespace velmor::test
