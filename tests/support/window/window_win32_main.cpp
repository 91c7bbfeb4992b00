// window_win32_main.cpp: the window helper on Windows: a top-level window made with
// CreateWindowExA, titled as asked.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/window/window_protocol.h"

namespace window = velmor::test::window;

// Opens a titled window, publishes its handle as a decimal number, and serves messages until the
// STOP file appears or the time runs out. The exit code tells which step failed: 2 for the
// arguments, 3 for registering the class, 4 for creating the window. The done file is written
// after DestroyWindow, so its presence means the window is gone.
int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string title = argv[1];
  const std::string mode = argv[2];
  WNDCLASSA window_class;
  ZeroMemory(&window_class, sizeof window_class);
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "VelmorTestWindow";
  if (RegisterClassA(&window_class) == 0) return 3;
  HWND made = CreateWindowExA(0, window_class.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 10,
                              10, 200, 100, nullptr, nullptr, window_class.hInstance, nullptr);
  if (made == nullptr) return 4;
  // The window is created without WS_VISIBLE, so in other modes it stays hidden.
  if (mode == window::kMinimised) ShowWindow(made, SW_SHOWMINIMIZED);
  {
    // Whole or not at all: the test reads the file as soon as it exists.
    const std::string part = std::string(argv[3]) + ".part";
    // The temporary stream closes at the end of this statement, so the content is complete before
    // the rename.
    std::ofstream(part) << reinterpret_cast<std::uintptr_t>(made);
    std::error_code ec;
    std::filesystem::rename(part, argv[3], ec);
  }
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(window::kLifeMilliseconds);
  std::error_code ec;
  while (!std::filesystem::exists(argv[4], ec) && std::chrono::steady_clock::now() < until) {
    MSG message;
    // Messages sent from other processes wait until this thread takes them. PeekMessageA does not
    // block, so STOP is still checked about every 20 ms.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  DestroyWindow(made);
  std::ofstream(std::string(argv[3]) + window::kDoneSuffix) << "done";
  return 0;
}
