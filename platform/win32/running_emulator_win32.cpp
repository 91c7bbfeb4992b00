// running_emulator_win32.cpp: emulators found by their window title, closed with WM_CLOSE and,
// when they do not end, terminated.
#include <windows.h>

#include <vector>

#include "platform/running_emulator.h"

namespace velmor::platform {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

struct Search {
  const std::string* title;
  std::vector<RunningEmulator>* found;
};

BOOL CALLBACK VisitWindow(HWND window, LPARAM state) {
  Search* search = reinterpret_cast<Search*>(state);
  int length = GetWindowTextLengthA(window);
  if (length != static_cast<int>(search->title->size())) return TRUE;
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  GetWindowTextA(window, text.data(), length + 1);
  if (std::string(text.data()) != *search->title) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != 0) {
    search->found->push_back(RunningEmulator{pid, reinterpret_cast<std::intptr_t>(window)});
  }
  return TRUE;
}

}  // namespace

std::vector<RunningEmulator> FindRunningEmulators(const EmulatorIdentity& identity) {
  std::vector<RunningEmulator> found;
  if (identity.title.empty()) return found;
  Search search{&identity.title, &found};
  EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&search));
  return found;
}

StopOutcome StopRunningEmulator(const RunningEmulator& emulator, std::chrono::milliseconds polite) {
  Handle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                             FALSE, static_cast<DWORD>(emulator.pid)));
  if (process.get() == nullptr) {
    return GetLastError() == ERROR_INVALID_PARAMETER ? StopOutcome::kEnded : StopOutcome::kFailed;
  }
  if (emulator.window != 0) {
    PostMessageA(reinterpret_cast<HWND>(emulator.window), WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(polite.count())) == WAIT_OBJECT_0) {
    return StopOutcome::kEnded;
  }
  if (!TerminateProcess(process.get(), 1)) return StopOutcome::kFailed;
  return WaitForSingleObject(process.get(), 3000) == WAIT_OBJECT_0 ? StopOutcome::kForced
                                                                   : StopOutcome::kFailed;
}

}  // namespace velmor::platform
