// running_emulator_win32.cpp: emulators found by their window title and, where the process
// shows its image, by their program; closed with WM_CLOSE and, when they do not end,
// terminated.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/program_search.h"
#include "platform/running_emulator.h"

namespace velmor::platform {

struct ProcessReference {
  explicit ProcessReference(HANDLE handle) : process(handle) {}
  ~ProcessReference() {
    if (process != nullptr) CloseHandle(process);
  }
  ProcessReference(const ProcessReference&) = delete;
  ProcessReference& operator=(const ProcessReference&) = delete;
  HANDLE process;
};

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The volume and file index of an existing file: two paths of one file give the same.
std::optional<std::pair<DWORD, ULONGLONG>> FileIdentity(const std::string& path) {
  Handle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (file.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.get(), &info)) {
    return std::nullopt;
  }
  return std::make_pair(info.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// False only when the process shows an image that is not the program: another program's
// window of the same title. A process that shows none is taken by its title alone.
bool RunsProgram(HANDLE process, const std::optional<std::pair<DWORD, ULONGLONG>>& program) {
  if (!program) return true;
  std::vector<char> image(MAX_PATH * 4, '\0');
  DWORD length = static_cast<DWORD>(image.size());
  if (!QueryFullProcessImageNameA(process, 0, image.data(), &length)) return true;
  std::optional<std::pair<DWORD, ULONGLONG>> shown =
      FileIdentity(std::string(image.data(), length));
  return !shown || *shown == *program;
}

struct Search {
  const std::string* title;
  std::optional<std::pair<DWORD, ULONGLONG>> program;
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
  if (pid == 0) return TRUE;
  // Opened first, then the window asked again: a window that is still there and still of
  // this id proves the handle is of its process, not of one that took the id over.
  auto reference = std::make_shared<ProcessReference>(
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (reference->process == nullptr) return TRUE;
  DWORD again = 0;
  GetWindowThreadProcessId(window, &again);
  if (again != pid || !RunsProgram(reference->process, search->program)) return TRUE;
  search->found->push_back(
      RunningEmulator{pid, reinterpret_cast<std::intptr_t>(window), std::move(reference)});
  return TRUE;
}

}  // namespace

std::vector<RunningEmulator> FindRunningEmulators(const EmulatorIdentity& identity) {
  std::vector<RunningEmulator> found;
  if (identity.title.empty()) return found;
  std::optional<std::string> program = FindProgram(identity.directory, identity.program);
  Search search{&identity.title, program ? FileIdentity(*program) : std::nullopt, &found};
  EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&search));
  return found;
}

void NoteRunningEmulator(const EmulatorIdentity&, const RunningEmulator&) {}

StopOutcome StopRunningEmulator(const RunningEmulator& emulator, std::chrono::milliseconds polite) {
  if (!emulator.process) return StopOutcome::kFailed;
  HANDLE process = emulator.process->process;
  if (emulator.window != 0) {
    PostMessageA(reinterpret_cast<HWND>(emulator.window), WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process, static_cast<DWORD>(polite.count())) == WAIT_OBJECT_0) {
    return StopOutcome::kEnded;
  }
  if (!TerminateProcess(process, 1)) return StopOutcome::kFailed;
  return WaitForSingleObject(process, 3000) == WAIT_OBJECT_0 ? StopOutcome::kForced
                                                             : StopOutcome::kFailed;
}

StateSaving EmulatorStateSaving() { return StateSaving::kSnapshotInImages; }

}  // namespace velmor::platform
