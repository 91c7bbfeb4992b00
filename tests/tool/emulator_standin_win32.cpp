// emulator_standin_win32.cpp: a top-level window under the title, ended by WM_CLOSE. Its
// serial line: a TCP listening socket served by a thread.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <thread>

#include "tests/tool/emulator_standin.h"

namespace velmor::test {
namespace {

// Puts up a titled window that lives until it is closed or a time limit runs out, and plays a
// serial line over TCP from a detached thread. ShowUntilClosed stores the stubborn flag file-wide
// before it creates the window, and WindowProcedure reads it at WM_CLOSE; destroying the window
// posts the quit message that ends the message loop. ServeSerial returns as soon as it listens, so
// its caller can go on to show the window.
constexpr UINT_PTR kLimitTimer = 1;
bool stubborn_window = false;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // DefWindowProcA would destroy the window on WM_CLOSE, so a stubborn window has to swallow
      // the message here.
      if (!stubborn_window) DestroyWindow(window);
      return 0;
    case WM_TIMER:
      // The time limit holds for a stubborn window too.
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

// What QEMU's telnet server sends a new client first (see the Linux stand-in).
const char kTelnetGreeting[] = "\xff\xfb\x01\xff\xfb\x03\xff\xfa\x18\x01\xff\xf0";

}  // namespace

bool ServeSerial(const StandInSerial& serial,
                 std::function<void(const std::string&, const SendToClient&)> on_line) {
  WSADATA data;
  // Only host and port are served here; a line that names a local socket path gets false.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0 || !serial.path.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(serial.host.empty() ? nullptr : serial.host.c_str(), serial.port.c_str(), &hints,
                  &found) != 0) {
    return false;
  }
  SOCKET listener = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  const bool ok = listener != INVALID_SOCKET &&
                  bind(listener, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 &&
                  listen(listener, 1) == 0;
  freeaddrinfo(found);
  if (!ok) return false;
  std::thread([listener, serial, on_line] {
    for (;;) {
      SOCKET client = accept(listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      // The array's closing NUL is not part of the greeting: 13 bytes less 1 sends 12.
      if (serial.telnet) send(client, kTelnetGreeting, sizeof kTelnetGreeting - 1, 0);
      std::string line;
      char c;
      while (recv(client, &c, 1, 0) == 1) {
        if (c == '\r') continue;
        if (c != '\n') {
          line += c;
          continue;
        }
        on_line(line, [client](const std::string& answer) {
          send(client, answer.data(), static_cast<int>(answer.size()), 0);
        });
        line.clear();
      }
      closesocket(client);
    }
  }).detach();
  return true;
}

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
  // Seconds become milliseconds: a limit of 120 sets the timer to 120000.
  SetTimer(window, kLimitTimer, static_cast<UINT>(limit.count() * 1000), nullptr);
  MSG message;
  // GetMessageA gives 0 for the quit message and -1 for an error; both end the loop.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

std::string AttachTap(const std::string&) { return std::string(); }

}  // namespace velmor::test
