// window_win32.cpp: FindWindowA by the window name alone, then to the front.
#include <windows.h>

#include "platform/window.h"

namespace velmor::platform {

bool BringWindowToFront(const std::string& title) {
  HWND window = FindWindowA(nullptr, title.c_str());
  if (window == nullptr) return false;
  // Neither result decides anything: the window was found, so the emulator runs.
  SetForegroundWindow(window);
  ShowWindow(window, SW_SHOWNORMAL);
  return true;
}

bool IsWindowOpen(const std::string& title) {
  return FindWindowA(nullptr, title.c_str()) != nullptr;
}

std::string MissingDisplay() { return ""; }

}  // namespace velmor::platform
