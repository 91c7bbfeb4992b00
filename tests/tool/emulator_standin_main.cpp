// emulator_standin_main.cpp: stands in for QEMU where a test starts an emulator and stops it:
// it runs as QEMU does, under the title QEMU gives its window, "QEMU (" + the -name value + ")".
// A kernel command line holding "stubborn" makes it ignore the polite request to end.
//
// With a "-chardev socket,...,server=on" on its command line it plays a board's serial line:
// it starts the chardev's logfile= afresh (unless logappend=on) with kFirstLine, serves the
// socket (each line typed is answered with "standin got: LINE" on the socket and in the log; a
// line "ticks N" then gets N lines "standin tick I", a quarter of a second apart, so that the
// console stays attached), and the kernel command
// line's words add: "ready-after=MS" writes kReadyLine MS ms after the start; "end-after=MS"
// ends the stand-in then; "attach-tap" opens the adapter of its "-net tap,ifname=" as QEMU does,
// and the stand-in fails as QEMU does when that is refused.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "tests/tool/emulator_standin.h"

namespace {

constexpr char kFirstLine[] = "standin: first line of boot";
constexpr char kReadyLine[] = "standin: ready";

std::mutex log_mutex;

void AppendToLog(const std::string& log, const std::string& text) {
  if (log.empty()) return;
  std::lock_guard<std::mutex> lock(log_mutex);
  std::ofstream file(log, std::ios::binary | std::ios::app);
  file << text;
}

// The value of key= in an option list ("" when absent).
std::string OptionValue(const std::string& options, const std::string& key) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = options.find(key + "=", at);
    if (found == std::string::npos) return "";
    if (found == 0 || options[found - 1] == ',') {
      const std::size_t begin = found + key.size() + 1;
      const std::size_t end = options.find(',', begin);
      return options.substr(begin, end == std::string::npos ? end : end - begin);
    }
    at = found + 1;
  }
}

// The number after word= in the kernel command line, or -1.
long WordNumber(const std::string& kernel, const std::string& word) {
  const std::size_t found = kernel.find(word + "=");
  if (found == std::string::npos) return -1;
  return std::strtol(kernel.c_str() + found + word.size() + 1, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  std::string kernel;
  std::string chardev;
  std::string ifname;
  bool stubborn = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-name" && i + 1 < argc) name = argv[i + 1];
    if (argument == "-append" && i + 1 < argc) kernel = argv[i + 1];
    if (argument == "-chardev" && i + 1 < argc) chardev = argv[i + 1];
    if (argument == "-net" && i + 1 < argc && OptionValue(argv[i + 1], "ifname") != "") {
      ifname = OptionValue(argv[i + 1], "ifname");
    }
    if (argument.find("stubborn") != std::string::npos) stubborn = true;
  }
  if (kernel.find("attach-tap") != std::string::npos) {
    const std::string why = velmor::test::AttachTap(ifname);
    if (!why.empty()) {
      std::fprintf(stderr, "standin: could not open the TAP adapter '%s': %s\n", ifname.c_str(),
                   why.c_str());
      return 1;
    }
  }
  if (chardev.rfind("socket,", 0) == 0) {
    velmor::test::StandInSerial serial;
    serial.path = OptionValue(chardev, "path");
    serial.host = OptionValue(chardev, "host");
    serial.port = OptionValue(chardev, "port");
    serial.telnet = OptionValue(chardev, "telnet") == "on";
    serial.log = OptionValue(chardev, "logfile");
    if (!serial.log.empty() && OptionValue(chardev, "logappend") != "on") {
      std::ofstream(serial.log, std::ios::binary | std::ios::trunc);
    }
    AppendToLog(serial.log, std::string(kFirstLine) + "\r\n");
    velmor::test::ServeSerial(serial, [log = serial.log](const std::string& line,
                                                         const velmor::test::SendToClient& send) {
      const std::string answer = "standin got: " + line + "\r\n";
      AppendToLog(log, answer);
      send(answer);
      if (line.rfind("ticks ", 0) == 0) {
        const long ticks = std::strtol(line.c_str() + 6, nullptr, 10);
        for (long i = 1; i <= ticks; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
          const std::string tick = "standin tick " + std::to_string(i) + "\r\n";
          AppendToLog(log, tick);
          send(tick);
        }
      }
    });
    const long ready = WordNumber(kernel, "ready-after");
    if (ready >= 0) {
      std::thread([log = serial.log, ready] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ready));
        AppendToLog(log, std::string(kReadyLine) + "\r\n");
      }).detach();
    }
  }
  const long end = WordNumber(kernel, "end-after");
  if (end >= 0) {
    std::thread([end] {
      std::this_thread::sleep_for(std::chrono::milliseconds(end));
      std::_Exit(0);
    }).detach();
  }
  // A stand-in nobody stops ends by itself, so a failed test leaves nothing running for long.
  velmor::test::ShowUntilClosed("QEMU (" + name + ")", stubborn, std::chrono::seconds(120));
  return 0;
}
