// emulator_standin_win32.cpp: a top-level window under the title, ended by WM_CLOSE.
#include <windows.h>

#include "tests/tool/emulator_standin.h"

namespace velmor::test {
namespace {

constexpr UINT_PTR kLimitTimer = 1;
bool stubborn_window = false;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      if (!stubborn_window) DestroyWindow(window);
      return 0;
    case WM_TIMER:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace

void ShowUntilClosed(const std::string& title, bool stubborn, std::chrono::seconds limit) {
  stubborn_window = stubborn;
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "VelmorEmulatorStandIn";
  RegisterClassA(&window_class);
  HWND window =
      CreateWindowA(window_class.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                    CW_USEDEFAULT, 320, 200, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return;
  SetTimer(window, kLimitTimer, static_cast<UINT>(limit.count() * 1000), nullptr);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace velmor::test
