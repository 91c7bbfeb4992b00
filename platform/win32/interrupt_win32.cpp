// interrupt_win32.cpp: a console control handler that writes a text prepared beforehand and
// ends the process.
#include <windows.h>

#include <mutex>

#include "platform/interrupt.h"

namespace velmor::platform {

namespace {

std::mutex interrupt_mutex;
std::string interrupt_text;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(interrupt_mutex);
    text = interrupt_text;
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
  ExitProcess(kInterruptedExit);
}

}  // namespace

void SayOnInterrupt(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(interrupt_mutex);
    interrupt_text = text.substr(0, kInterruptTextBytes);
  }
  static const bool installed = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
  (void)installed;
}

}  // namespace velmor::platform
