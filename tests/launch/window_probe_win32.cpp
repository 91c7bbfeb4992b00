// window_probe_win32.cpp: the helper's window seen through the window functions, in the same
// Wine prefix as the helper.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "tests/launch/window_probe.h"
#include "tests/support/window/window_protocol.h"

namespace velmor::test {

std::string WindowsUnavailableReason() {
  // Wine shows its windows on the X display it was started with.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return "needs an X display for Wine (DISPLAY; scripts/test.sh starts Xvfb)";
  }
  return std::string();
}

std::string WindowHelperPath() {
  std::string path = VELMOR_WINDOW_PROGRAM;
  // The build knows the Unix path; under Wine the Linux root is drive Z:.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

const char* CoveredMode() { return window::kMinimised; }

WindowState ProbeWindow(const std::string& ids) {
  WindowState state;
  std::istringstream words(ids);
  std::uintptr_t value = 0;
  words >> value;
  HWND window = reinterpret_cast<HWND>(value);
  state.shown = IsWindowVisible(window) && !IsIconic(window);
  state.in_front = GetForegroundWindow() == window;
  return state;
}

}  // namespace velmor::test
