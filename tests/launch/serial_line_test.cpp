// serial_line_test.cpp: the serial line found in emulator arguments: which forms are sockets a
// console can reach, and which file keeps the line's output.
#include "launch/serial_line.h"

#include <gtest/gtest.h>

#include <ostream>

#include "process/command_line.h"

namespace velmor::launch {
namespace {

// Checks how an emulator command line is turned into a serial line description. Each table row
// holds one argument string and the result expected from it; the string goes through
// process::SplitCommandLine, then FindSerialLine, and the fields are compared one by one. A
// separate test passes FindSerialLine's result on to SocketAdvice and looks for key phrases in the
// text. The tests share no state, so their order does not matter.
struct LineCase {
  const char* label;
  const char* arguments;
  bool has_socket;
  const char* path;
  const char* host;
  const char* port;
  bool telnet;
  const char* log_file;
};

// GoogleTest finds this overload by the namespace of LineCase, so it must stay beside the struct.
// Without it a failing row would be printed as raw bytes instead of its label.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class SerialLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialLineTest, FindsTheSocketAndTheLog) {
  const LineCase& c = GetParam();
  const SerialLine line = FindSerialLine(process::SplitCommandLine(c.arguments));
  EXPECT_EQ(line.has_socket, c.has_socket);
  // The test goes by the expected flag. In rows without a socket, the empty path, host and port
  // are only fillers and are not compared.
  if (c.has_socket) {
    EXPECT_EQ(line.socket.path, c.path);
    EXPECT_EQ(line.socket.host, c.host);
    EXPECT_EQ(line.socket.port, c.port);
    EXPECT_EQ(line.socket.telnet, c.telnet);
  }
  // Stands outside the socket check because a line no console can reach may still have a log:
  // "file:out.log" gives "out.log", and a chardev client keeps "b.log".
  EXPECT_EQ(line.log_file, c.log_file);
}

// Only a listening socket counts: "server" or "server=on" does, "server=off" or no flag does not.
// The first -serial wins, but the last -chardev of an id wins, and -chardev may stand before or
// after the -serial that names it. A doubled comma is one literal comma, so "path=a,,b.sock" gives
// "a,b.sock". No name generator is passed, so tests are numbered by row and inserting a row
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Forms, SerialLineTest,
    ::testing::Values(
        LineCase{"NoSerialOption", "-name x -nographic", false, "", "", "", false, ""},
        LineCase{"Stdio", "-serial stdio", false, "", "", "", false, ""},
        LineCase{"FileLineIsItsLog", "-serial file:out.log", false, "", "", "", false, "out.log"},
        LineCase{"UnixServer", "-serial unix:board.sock,server=on,wait=off", true, "board.sock", "",
                 "", false, ""},
        LineCase{"UnixShortFlags", "-serial unix:/tmp/b.sock,server,nowait", true, "/tmp/b.sock",
                 "", "", false, ""},
        LineCase{"UnixClientIsNoConsole", "-serial unix:board.sock", false, "", "", "", false, ""},
        LineCase{"UnixServerOff", "-serial unix:b.sock,server=off", false, "", "", "", false, ""},
        LineCase{"TcpServer", "-serial tcp:127.0.0.1:4555,server=on,wait=off", true, "",
                 "127.0.0.1", "4555", false, ""},
        LineCase{"TcpWithoutHost", "-serial tcp::4555,server,nowait", true, "", "", "4555", false,
                 ""},
        LineCase{"TcpIpv6Host", "-serial tcp:[::1]:4555,server", true, "", "::1", "4555", false,
                 ""},
        LineCase{"TelnetServer", "-serial telnet:localhost:4444,server,nowait", true, "",
                 "localhost", "4444", true, ""},
        LineCase{"TcpClientIsNoConsole", "-serial tcp:10.0.0.1:23", false, "", "", "", false, ""},
        LineCase{"ChardevSocketWithLog",
                 "-serial chardev:s0 -chardev "
                 "socket,id=s0,path=b.console,server=on,wait=off,logfile=b.log",
                 true, "b.console", "", "", false, "b.log"},
        LineCase{"ChardevTcpTelnet",
                 "-chardev socket,id=s0,host=127.0.0.1,port=5000,server=on,telnet=on "
                 "-serial chardev:s0",
                 true, "", "127.0.0.1", "5000", true, ""},
        LineCase{"ChardevClientKeepsItsLog",
                 "-serial chardev:s0 -chardev socket,id=s0,path=b.console,logfile=b.log", false, "",
                 "", "", false, "b.log"},
        LineCase{"ChardevFileIsItsLog", "-serial chardev:f -chardev file,id=f,path=serial.out",
                 false, "", "", "", false, "serial.out"},
        LineCase{"UnknownChardev", "-serial chardev:missing", false, "", "", "", false, ""},
        LineCase{"MonitorSharedLine",
                 "-serial mon:chardev:s0 -chardev socket,id=s0,path=m.sock,server=on", true,
                 "m.sock", "", "", false, ""},
        LineCase{"DoubledCommaInPath",
                 "-serial chardev:s0 -chardev socket,id=s0,path=a,,b.sock,server=on,logfile=c,,d",
                 true, "a,b.sock", "", "", false, "c,d"},
        LineCase{"FirstSerialIsTheBoardsLine",
                 "-serial unix:first.sock,server -serial unix:second.sock,server", true,
                 "first.sock", "", "", false, ""},
        LineCase{"LaterChardevOfAnIdWins",
                 "-serial chardev:s0 -chardev socket,id=s0,path=old.sock,server "
                 "-chardev socket,id=s0,path=new.sock,server",
                 true, "new.sock", "", "", false, ""},
        LineCase{"DoubleDashOptions", "--serial unix:d.sock,server", true, "d.sock", "", "", false,
                 ""}));

TEST(SerialLineAdvice, NamesTheLineAndWhatTheCatalogMustSay) {
  const SerialLine line = FindSerialLine({"-serial", "stdio"});
  const std::string advice = SocketAdvice(line);
  EXPECT_NE(advice.find("'stdio'"), std::string::npos) << advice;
  EXPECT_NE(advice.find("server=on"), std::string::npos) << advice;
  // With no arguments there is no value to quote, so the advice has to say that the line is not
  // set.
  EXPECT_NE(SocketAdvice(FindSerialLine({})).find("not set"), std::string::npos);
}

}  // namespace
}  // namespace velmor::launch
