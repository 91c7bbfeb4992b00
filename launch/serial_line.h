// serial_line.h: where the board's first serial line goes, read from the emulator's own
// arguments: a socket a console can attach to, and the file that keeps what it wrote.
#pragma once

#include <string>
#include <vector>

#include "launch/emulator_arguments.h"

namespace velmor::launch {

// A listening socket of the emulator: a local (Unix) socket when path is set, else a TCP one.
struct SerialSocket {
  std::string path;
  std::string host;  // "" means the local machine
  std::string port;
  bool telnet = false;  // the emulator speaks the telnet protocol on it
};

struct SerialLine {
  // The option value that decides the serial line ("-serial" or the chardev's), "" for none.
  std::string backend;
  // Whether the line is a socket the emulator listens on; socket holds it then.
  bool has_socket = false;
  SerialSocket socket;
  // The file the emulator writes the line's output to ("logfile=" or a "file:" line), "" for
  // none; relative to the emulator's working directory.
  std::string log_file;
  // Whether the emulator appends to log_file (logappend=on, or append=on of a file chardev)
  // rather than starting it afresh.
  bool log_append = false;
  // For a "chardev:ID" line: ID, and whether a "-chardev" defines it (QEMU refuses to start
  // otherwise); the IDs the arguments define, sorted.
  std::string chardev_id;
  bool chardev_defined = false;
  std::vector<std::string> chardev_ids;
};

// QEMU's option list "a,b=c,d" in its parts, where ",," stands for one "," inside a value.
std::vector<std::string> SplitOptionList(const std::string& text);

// The first "-serial" of arguments followed through "mon:" and "chardev:ID" to its "-chardev"
// (a later definition of an id wins, as it does for the emulator). unix: and tcp:/telnet: lines
// and socket chardevs count as sockets only when the emulator is their server.
SerialLine FindSerialLine(const std::vector<std::string>& arguments);

// FindSerialLine over the command line's serial and peripheral pieces, each option read with its
// value in its own piece.
SerialLine SerialLineOf(const EmulatorCommandLine& command_line);

// What the catalog must give a configuration for a console, after "the serial line of 'NAME' ".
std::string SocketAdvice(const SerialLine& line);

}  // namespace velmor::launch
