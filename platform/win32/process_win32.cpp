// process_win32.cpp: programs started with CreateProcessA and the shell's ShellExecute(Ex)A.
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/win32/process_start.h"

namespace velmor::platform {

namespace {

// How often, and how far apart, a start that died in Wine's start-up is made.
constexpr int kStartAttempts = 5;
constexpr DWORD kStartRetryPauseMilliseconds = 200;

}  // namespace

BOOL CreateProcessRetryingStartUp(const char* application, char* command_line, BOOL inherit,
                                  DWORD flags, const char* directory, STARTUPINFOA* startup,
                                  PROCESS_INFORMATION* info) {
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(application, command_line, nullptr, nullptr, inherit, flags, nullptr,
                       directory, startup, info)) {
      return TRUE;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
      SetLastError(error);
      return FALSE;
    }
    Sleep(kStartRetryPauseMilliseconds);
  }
}

namespace {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }
  HANDLE Get() const { return handle_; }
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// CreateProcessA may write into its command line, so it gets a copy the call owns.
std::vector<char> WritableCopy(const std::string& text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return copy;
}

const char* DirectoryOrNull(const std::optional<std::string>& directory) {
  return directory ? directory->c_str() : nullptr;
}

// A thread-attribute list that names the only handles a child may inherit. Without it, a child
// started with inheritance inherits every inheritable handle of the host, among them the pipe
// ends of captures that other host threads have open at that moment: such a child would keep
// the other capture's pipe open, and that capture would wait for it.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return;
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~InheritOnly() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  // Null when the system could not make the list.
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

 private:
  // The list points into these for as long as it lives.
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

bool RunCapturingOutput(const ProgramStart& start, std::size_t max_chunk,
                        const OutputChunk& on_chunk) {
  SECURITY_ATTRIBUTES security;
  ZeroMemory(&security, sizeof security);
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = TRUE;
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &security, 0)) return false;
  UniqueHandle read_end(read_raw);
  UniqueHandle write_end(write_raw);
  // Only the write end goes to the child: an inherited read end would keep the pipe open after
  // the host's last writer is gone, in any grandchild that holds it.
  SetHandleInformation(read_end.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOEXA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdOutput = write_end.Get();
  startup.StartupInfo.hStdError = write_end.Get();
  // The child inherits its own write end and nothing else.
  const InheritOnly inherit({write_end.Get()});
  DWORD flags = CREATE_NO_WINDOW;
  if (inherit.Get() != nullptr) {
    startup.lpAttributeList = inherit.Get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
  }

  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  std::vector<char> command_line = WritableCopy(start.command_line);
  BOOL created =
      CreateProcessRetryingStartUp(nullptr, command_line.data(), TRUE, flags,
                                   DirectoryOrNull(start.directory), &startup.StartupInfo, &info);
  // The pipe reports its end only once every copy of the write end is closed, the host's too.
  write_end.Reset();
  if (!created) return false;
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  thread.Reset();

  // One byte more than is read, always NUL, so a piece is also a terminated text.
  std::vector<char> buffer(max_chunk + 1);
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    DWORD got = 0;
    if (!ReadFile(read_end.Get(), buffer.data(), static_cast<DWORD>(max_chunk), &got, nullptr)) {
      break;
    }
    on_chunk(buffer.data(), got);
  }
  WaitForSingleObject(process.Get(), INFINITE);
  return true;
}

bool RunWaiting(const ProgramStart& start) {
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWDEFAULT;

  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  std::vector<char> command_line = WritableCopy(start.command_line);
  if (!CreateProcessRetryingStartUp(nullptr, command_line.data(), FALSE, 0,
                                    DirectoryOrNull(start.directory), &startup, &info)) {
    return false;
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  thread.Reset();
  WaitForSingleObject(process.Get(), INFINITE);
  return true;
}

namespace {

// ShellExecuteExA with the given verb (nullptr: the default one), hidden, keeping the process
// handle to watch the program by.
std::optional<ShellProgram> ShellExecuteKeepingHandle(const ProgramStart& start, const char* verb) {
  SHELLEXECUTEINFOA info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  // No error dialog: a program that cannot be opened gives 0 at once, instead of blocking the
  // host's thread on a message box until someone closes it.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = verb;
  info.lpFile = start.program.c_str();
  info.lpParameters = start.parameters.c_str();
  info.lpDirectory = DirectoryOrNull(start.directory);
  info.nShow = SW_HIDE;
  if (!ShellExecuteExA(&info)) return std::nullopt;
  // The shell may start a program without a process handle (a native program under Wine):
  // then there is nothing to watch.
  if (info.hProcess == nullptr) return ShellProgram();
  return ShellProgram(reinterpret_cast<std::intptr_t>(info.hProcess));
}

}  // namespace

std::optional<ShellProgram> ShellStart(const ProgramStart& start) {
  return ShellExecuteKeepingHandle(start, nullptr);
}

void ShellOpen(const ProgramStart& start) {
  ShellExecuteA(nullptr, "open", start.program.c_str(), start.parameters.c_str(),
                DirectoryOrNull(start.directory), SW_HIDE);
}

std::optional<ShellProgram> ShellOpenWatchable(const ProgramStart& start) {
  return ShellExecuteKeepingHandle(start, "open");
}

bool ShellProgram::WaitForEnd(unsigned timeout_ms) {
  if (!owned_) return false;
  return WaitForSingleObject(reinterpret_cast<HANDLE>(native_), timeout_ms) == WAIT_OBJECT_0;
}

void ShellProgram::Close() {
  if (owned_) CloseHandle(reinterpret_cast<HANDLE>(native_));
  owned_ = false;
}

bool ShellStartWritesOutputFiles() { return false; }

bool ShellScriptsRunOnHost() { return false; }

bool RunElevatedWaiting(const ProgramStart& start) {
  SHELLEXECUTEINFOA info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "runas";
  info.lpFile = start.program.c_str();
  info.lpParameters = start.parameters.c_str();
  info.lpDirectory = DirectoryOrNull(start.directory);
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return false;
  if (info.hProcess != nullptr) {
    UniqueHandle process(info.hProcess);
    WaitForSingleObject(process.Get(), INFINITE);
  }
  return true;
}

}  // namespace velmor::platform
