// tool_runner_win32.cpp: the tool started with CreateProcess, both output pipes read by threads.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/process_start.h"
#include "process/command_line.h"
#include "tests/tool/tool_runner.h"

namespace velmor::test {
namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The build knows the Unix path; under Wine the Linux root is drive Z:.
std::string FromBuild(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

void Drain(HANDLE pipe, std::string* sink) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

// The tool writes its standard streams in text mode, as every Windows program does: CR LF
// ends each line. The tests compare lines, so they get the LF the Linux tool writes.
std::string LinuxLineEnds(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines.push_back(text[i]);
  }
  return lines;
}

}  // namespace

// Held from the making of a run's inheritable pipe ends until they are closed after its start:
// a tool started meanwhile by another thread would inherit them too, and the run would see the
// end of its output only when that other tool ends.
static std::mutex inheritable_handles;

ToolRun RunTool(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                const std::string* input_text) {
  ToolRun run;
  std::unique_lock<std::mutex> starting(inheritable_handles);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.out(), out_write.out(), &inherit, 0) ||
      !CreatePipe(err_read.out(), err_write.out(), &inherit, 0)) {
    run.err =
        "the test could not make the tool's pipes (error " + std::to_string(GetLastError()) + ")";
    return run;
  }
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  Handle input, input_write;
  if (input_text != nullptr) {
    if (!CreatePipe(input.out(), input_write.out(), &inherit, 0)) return run;
    SetHandleInformation(input_write.get(), HANDLE_FLAG_INHERIT, 0);
  } else {
    *input.out() = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  }
  std::string program = FromBuild(VELMOR_TOOL_PROGRAM);
  std::string command_line = process::QuoteArgument(program);
  for (const std::string& argument : arguments) {
    command_line += " " + process::QuoteArgument(argument);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  PROCESS_INFORMATION info{};
  if (!platform::CreateProcessRetryingStartUp(program.c_str(), command_line.data(), TRUE,
                                              CREATE_NO_WINDOW, nullptr, &startup, &info)) {
    run.err =
        "the test could not start " + program + " (error " + std::to_string(GetLastError()) + ")";
    std::fprintf(stderr, "%s\n", run.err.c_str());
    return run;
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  out_write.Reset();
  err_write.Reset();
  input.Reset();
  starting.unlock();
  if (input_text != nullptr && !input_text->empty()) {
    // The input is small: the pipe holds it whole, and its end follows.
    DWORD written = 0;
    WriteFile(input_write.get(), input_text->data(), static_cast<DWORD>(input_text->size()),
              &written, nullptr);
  }
  input_write.Reset();
  std::thread out_reader(Drain, out_read.get(), &run.out);
  std::thread err_reader(Drain, err_read.get(), &run.err);
  bool ended =
      WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
  }
  // The pipes close when the tool and whatever inherited them have ended; an emulator the tool
  // started inherits no handle (the shell starts it).
  out_reader.join();
  err_reader.join();
  run.out = LinuxLineEnds(run.out);
  run.err = LinuxLineEnds(run.err);
  // A failing test says why it got no exit code.
  if (!ended) {
    const std::string late = "the tool did not end within " + std::to_string(limit.count()) +
                             " ms and was ended by the test";
    std::fprintf(stderr, "%s\n", late.c_str());
    run.err += "[" + late + "]\n";
  }
  DWORD code = 0;
  if (ended && GetExitCodeProcess(process.get(), &code)) run.exit_code = static_cast<int>(code);
  // The tool exits with a small code; any other (an exception's status, Wine's own failure to
  // run it) is shown with what the tool wrote, since a failing test may print neither.
  if (ended && code > 0xFF) {
    std::fprintf(stderr, "the tool ended with the status 0x%08lX; its standard error: %s\n",
                 static_cast<unsigned long>(code), run.err.c_str());
  }
  return run;
}

ToolRun RunToolUnableToRead(const std::vector<std::string>& arguments, const std::string& path) {
  // A file that another program holds open without sharing it: every open of it fails.
  Handle held(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (held.get() == INVALID_HANDLE_VALUE) {
    return ToolRun{-1, "", "cannot hold " + path + " open"};
  }
  return RunTool(arguments);
}

std::string FreeLoopbackPort() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return std::string();
  SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  std::string port;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = std::to_string(ntohs(address.sin_port));
  }
  closesocket(fd);
  return port;
}

std::string StandInProgramPath() { return FromBuild(VELMOR_STANDIN_PROGRAM); }

std::string StandInUnavailableReason() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return "an X display (DISPLAY) for the emulator stand-in's window under Wine";
  }
  return std::string();
}

}  // namespace velmor::test
