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

// Opens the TAP adapter ifname as the emulator does for "-net tap,ifname=", and keeps it open
// while the process runs: "" when it did, else why not. Linux: /dev/net/tun and TUNSETIFF,
// which an ordinary user may do only on an existing adapter given to it. Windows: nothing.
std::string AttachTap(const std::string& ifname);

// The stand-in's serial line, as QEMU's "-chardev socket,...,server=on" names it.
struct StandInSerial {
  std::string path;  // a local socket; else host and port
  std::string host;
  std::string port;
  bool telnet = false;
  std::string log;  // logfile=
};

// Listens on the line's socket and serves one client after the other until the process ends:
// every line a client sends goes to on_line(line, send), which answers the client with send.
// A telnet line greets each client with the commands QEMU sends first. Returns at once (the
// server runs in a thread of its own); false when it cannot listen.
using SendToClient = std::function<void(const std::string&)>;
bool ServeSerial(const StandInSerial& serial,
                 std::function<void(const std::string&, const SendToClient&)> on_line);

}  // namespace velmor::test
