// serial_line.cpp: QEMU's character device syntax, as far as the serial line needs it.
#include "launch/serial_line.h"

#include <map>

namespace velmor::launch {

// QEMU's option list: "a,b=c,d", where ",," stands for one "," inside a value.
std::vector<std::string> SplitOptionList(const std::string& text) {
  // Starts with one empty part, so parts.back() is valid from the first character and empty text
  // yields one empty part; ReadSerialValue and ReadChardev rely on that when they take
  // parts.front().
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ',') {
      parts.back() += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == ',') {
      // "a,b=c,,d" becomes "a" and "b=c,d". Pairs are taken from the left, so "a,,,b" splits into
      // "a," and "b".
      parts.back() += ',';
      // Steps over the second comma of the pair, which would otherwise be read again as a
      // separator.
      ++i;
    } else {
      parts.emplace_back();
    }
  }
  return parts;
}

namespace {

using Options = std::map<std::string, std::string>;

// key=value pairs; a bare word is QEMU's short form of word=on ("server", "nowait").
Options ParseOptions(const std::vector<std::string>& parts, std::size_t first) {
  Options options;
  for (std::size_t i = first; i < parts.size(); ++i) {
    const std::size_t equals = parts[i].find('=');
    if (equals == std::string::npos) {
      // "nowait" is stored as wait=off; a lone "no" is too short for this and is stored as no=on.
      if (parts[i].rfind("no", 0) == 0 && parts[i].size() > 2) {
        options[parts[i].substr(2)] = "off";
      } else {
        options[parts[i]] = "on";
      }
    } else {
      // Cuts at the first '=', so a value may hold more of them; a repeated key keeps its last
      // value.
      options[parts[i].substr(0, equals)] = parts[i].substr(equals + 1);
    }
  }
  return options;
}

// A missing key counts as off, and so does a value outside these four spellings.
bool IsOn(const Options& options, const char* key) {
  const auto found = options.find(key);
  if (found == options.end()) return false;
  const std::string& value = found->second;
  return value == "on" || value == "yes" || value == "true" || value == "y";
}

// A missing key and an empty value both come back as "", so callers test only for empty.
std::string Value(const Options& options, const char* key) {
  const auto found = options.find(key);
  return found == options.end() ? std::string() : found->second;
}

// "HOST:PORT" (HOST may be empty or a bracketed IPv6 address).
void SplitHostPort(const std::string& text, SerialSocket& socket) {
  // The last colon divides host from port, because an IPv6 host has colons of its own:
  // "[::1]:4555" gives host "::1" and port "4555".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    // Without a colon the whole text is the port and the host stays empty, which stands for the
    // local machine.
    socket.port = text;
    return;
  }
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  socket.host = host;
  socket.port = text.substr(colon + 1);
}

// A "-serial" value other than chardev:ID.
void ReadSerialValue(const std::string& value, SerialLine& line) {
  const std::vector<std::string> parts = SplitOptionList(value);
  const std::string& head = parts.front();
  const Options options = ParseOptions(parts, 1);
  line.log_file = Value(options, "logfile");
  line.log_append = IsOn(options, "logappend");
  const bool server = IsOn(options, "server");
  if (head.rfind("unix:", 0) == 0) {
    line.socket.path = head.substr(5);
    // The path is kept even when the emulator is not the server, so has_socket must be checked
    // before socket is used.
    line.has_socket = server && !line.socket.path.empty();
  } else if (head.rfind("tcp:", 0) == 0 || head.rfind("telnet:", 0) == 0) {
    // Only the two prefixes tested above get here, and their second letter tells them apart: 'c'
    // in "tcp:", 'e' in "telnet:". It also picks how many characters to cut, 4 or 7.
    const bool telnet = head[1] == 'e';
    SplitHostPort(head.substr(telnet ? 7 : 4), line.socket);
    line.socket.telnet = telnet;
    line.has_socket = server && !line.socket.port.empty();
  } else if (head.rfind("file:", 0) == 0 && line.log_file.empty()) {
    // An explicit logfile= wins over the file the line itself writes to.
    line.log_file = head.substr(5);
  }
}

// Takes the split value of a "-chardev": the first part is the backend's type, the rest its
// options.
void ReadChardev(const std::vector<std::string>& parts, SerialLine& line) {
  const Options options = ParseOptions(parts, 1);
  line.log_file = Value(options, "logfile");
  line.log_append = IsOn(options, "logappend");
  if (parts.front() == "file" && line.log_file.empty()) {
    line.log_file = Value(options, "path");
    line.log_append = IsOn(options, "append");
  }
  // The log fields are already filled by now, so a chardev that is no listening socket still
  // reports its log file.
  if (parts.front() != "socket" || !IsOn(options, "server")) return;
  line.socket.path = Value(options, "path");
  // A path makes it a local socket; host, port and telnet are read only without one.
  if (line.socket.path.empty()) {
    line.socket.host = Value(options, "host");
    line.socket.port = Value(options, "port");
    line.socket.telnet = IsOn(options, "telnet");
  }
  line.has_socket = !line.socket.path.empty() || !line.socket.port.empty();
}

bool IsOption(const std::string& argument, const char* name) {
  // QEMU takes "-name" and "--name" alike.
  return argument == std::string("-") + name || argument == std::string("--") + name;
}

}  // namespace

namespace {

// The first "-serial" value and the chardevs, gathered over groups of arguments in which an
// option and its value stand together.
struct SerialScan {
  std::string serial;
  bool found = false;
  // Keyed by id with the parts still unparsed, backend type first. The map's order is what makes
  // chardev_ids sorted.
  std::map<std::string, std::vector<std::string>> chardevs;

  // May be called once for each group: the first "-serial" of all groups is kept, while chardevs
  // add up.
  void Read(const std::vector<std::string>& arguments) {
    // An option that ends its group has no value there and is passed over.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
      if (IsOption(arguments[i], "serial") && !found) {
        serial = arguments[++i];
        found = true;
      } else if (IsOption(arguments[i], "chardev")) {
        std::vector<std::string> parts = SplitOptionList(arguments[++i]);
        const std::string id = Value(ParseOptions(parts, 1), "id");
        // A chardev without an id cannot be named by "chardev:ID" and is dropped; a repeated id
        // replaces the earlier definition.
        if (!id.empty()) chardevs[id] = std::move(parts);
      }
    }
  }

  // Resolves the line only after everything was read, so a "-chardev" may stand after the
  // "-serial" that names it.
  SerialLine Line() const {
    SerialLine line;
    // Keeps the value as given: "mon:chardev:s0" stays whole here, while chardev_id becomes "s0".
    line.backend = serial;
    for (const auto& [id, parts] : chardevs) line.chardev_ids.push_back(id);
    std::string value = serial;
    // "mon:" shares the line with the monitor; the line itself is what follows.
    while (value.rfind("mon:", 0) == 0) value = value.substr(4);
    if (value.rfind("chardev:", 0) == 0) {
      line.chardev_id = value.substr(8);
      const auto chardev = chardevs.find(line.chardev_id);
      line.chardev_defined = chardev != chardevs.end();
      if (line.chardev_defined) ReadChardev(chardev->second, line);
    } else {
      // Without a "-serial" the value is empty, matches no prefix and leaves the line with neither
      // socket nor log.
      ReadSerialValue(value, line);
    }
    return line;
  }
};

}  // namespace

SerialLine FindSerialLine(const std::vector<std::string>& arguments) {
  SerialScan scan;
  scan.Read(arguments);
  return scan.Line();
}

SerialLine SerialLineOf(const EmulatorCommandLine& command_line) {
  SerialScan scan;
  for (const ArgumentPiece& piece : command_line.pieces) {
    // Only the catalog's templates pass these options; a value of the record's own options
    // (a kernel command line of "-serial", say) is never one.
    if (piece.source == ArgumentSource::kSerial || piece.source == ArgumentSource::kPeripheral) {
      // One scan serves all pieces, so the serial piece can name a chardev that a peripheral piece
      // defines.
      scan.Read(piece.arguments);
    }
  }
  return scan.Line();
}

std::string SocketAdvice(const SerialLine& line) {
  std::string what = line.backend.empty() ? "is not set on the emulator's command line"
                                          : "is '" + line.backend + "'";
  if (!line.backend.empty() && !line.has_socket) what += ", no socket the emulator listens on";
  return what +
         "; for a console the catalog must make it a socket with the emulator as its server: "
         "eSer=1 with the serial template filled with 'chardev:ID' and a peripheral "
         "'-chardev socket,id=ID,path=FILE,server=on,wait=off,logfile=LOG' (or "
         "'unix:FILE,server=on,wait=off', or 'tcp:127.0.0.1:PORT,server=on,wait=off' where "
         "there are no local sockets)";
}

}  // namespace velmor::launch
