// tap_helper_main.cpp: the native program through which the Windows tests, running under Wine,
// make and remove Linux devices. Wine gives no handle for a native program, so it reports by
// a marker file that appears whole: velmor_tap_helper MARKER COMMAND ARGS... [COMMAND ...]
//   check                          root and /dev/net/tun available
//   create-tap NAME | create-tun NAME   reports the new device's interface index
//   delete NAME
//   set-address NAME ADDRESS PREFIX   add-address NAME ADDRESS PREFIX
// The marker holds "ok" and the reported values, or "error" and what went wrong.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/netadapter/tap_control.h"

namespace tap = velmor::test::tap;

namespace {

std::string Run(const std::vector<std::string>& words, std::string* values) {
  std::size_t i = 0;
  auto next = [&]() { return i < words.size() ? words[i++] : std::string(); };
  while (i < words.size()) {
    const std::string command = next();
    std::string error;
    if (command == "check") {
      error = tap::CheckAvailable();
    } else if (command == "create-tap" || command == "create-tun") {
      const std::string name = next();
      error = tap::CreateDevice(name, command == "create-tap");
      if (error.empty()) *values += " " + std::to_string(tap::IndexOf(name));
    } else if (command == "delete") {
      error = tap::DeleteDevice(next());
    } else if (command == "set-address" || command == "add-address") {
      const std::string name = next();
      const std::string address = next();
      const int prefix = std::atoi(next().c_str());
      error = command == "set-address" ? tap::SetAddress(name, address, prefix)
                                       : tap::AddAddress(name, address, prefix);
    } else {
      error = "unknown command " + command;
    }
    if (!error.empty()) return error;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string marker = argv[1];
  std::string values;
  const std::string error = Run(std::vector<std::string>(argv + 2, argv + argc), &values);
  const std::string temporary = marker + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << (error.empty() ? "ok" + values : "error " + error) << '\n';
  }
  return std::rename(temporary.c_str(), marker.c_str()) == 0 && error.empty() ? 0 : 1;
}
