// window.h: finding an open top-level window by its title and bringing it to the front.
#pragma once

#include <string>

namespace velmor::platform {

// Looks for a top-level window whose title is exactly title; when there is one, it is shown
// (also when hidden or minimised) and brought to the front, and the result is true.
// Windows: FindWindowA, SetForegroundWindow, ShowWindow(SW_SHOWNORMAL). Linux: the X display
// of DISPLAY, through libX11 loaded at run time, a window whose _NET_WM_NAME or WM_NAME is the
// title, mapped, raised and activated through _NET_ACTIVE_WINDOW; without a display or
// without libX11 no window is found.
bool BringWindowToFront(const std::string& title);

// Whether BringWindowToFront would find a window titled title; nothing is changed.
bool IsWindowOpen(const std::string& title);

// Why a program started now could open no window, "" when it could. Windows: a desktop is
// always there. Linux: without DISPLAY or WAYLAND_DISPLAY in the environment.
std::string MissingDisplay();

}  // namespace velmor::platform
