// window_probe.h: looking at the helper's window from the test, the platform's own way.
#pragma once

#include <string>

namespace velmor::test {

// "" when this test can open windows, else what is missing (an X display; under Wine too).
std::string WindowsUnavailableReason();

// The window helper program, named as the code under test names a program.
std::string WindowHelperPath();

// The mode the helper opens a window in that a start must show again: Linux "behind" another
// window (a bare X server minimises nothing), Windows "minimised".
const char* CoveredMode();

struct WindowState {
  bool shown = false;     // mapped / visible and not minimised
  bool in_front = false;  // above its cover (Linux) / the foreground window (Windows)
};

// The state of the helper's window, from the ids the helper wrote.
WindowState ProbeWindow(const std::string& ids);

}  // namespace velmor::test
