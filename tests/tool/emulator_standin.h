// emulator_standin.h: what the emulator stand-in shows while it runs, per platform.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace velmor::test {

// Runs until asked to end, at most limit. Windows: a top-level window with the title, ended by
// WM_CLOSE. Linux: nothing to show (the emulator is found by its process), ended by SIGTERM.
// stubborn: the polite request (WM_CLOSE, SIGTERM) is ignored.
void ShowUntilClosed(const std::string& title, bool stubborn, std::chrono::seconds limit);

// The stand-in's serial line, as QEMU's "-chardev socket,...,server=on" names it.
struct StandInSerial {
  std::string path;  // a local socket; else host and port
  std::string host;
  std::string port;
  bool telnet = false;
  std::string log;  // logfile=
};

// Listens on the line's socket and serves one client after the other until the process ends:
// every line a client sends is answered with on_line(line) (the answer goes to the client).
// A telnet line greets each client with the commands QEMU sends first. Returns at once (the
// server runs in a thread of its own); false when it cannot listen.
bool ServeSerial(const StandInSerial& serial,
                 std::function<std::string(const std::string&)> on_line);

// Attaches the process to the TAP adapter ifname and keeps it attached, as QEMU does with its
// "-net tap,ifname=" (Linux: a device that another process holds gives "Device or resource
// busy"). False, with *why set, when it cannot. Windows: nothing to do.
bool AttachAdapter(const std::string& ifname, std::string* why);

}  // namespace velmor::test
