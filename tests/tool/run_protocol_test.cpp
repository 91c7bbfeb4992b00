// run_protocol_test.cpp: the tool's side of the frames it exchanges with the guest's agent, and
// the guest's address as the kernel command line gives it.
#include "tools/velmor/run_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/velmor/guest_address.h"

namespace velmor::test {
namespace {

using namespace tool::run;

// Checks the pure functions behind `run` without a guest: frames are encoded, fed back to a
// FrameReader in pieces, and the texts they carry are parsed. Add only hands bytes to the reader;
// Next gives one whole frame at a time until it has none left, and a bad length leaves an error
// after which no frame comes. The other tests are tables of accepted and refused inputs for
// statuses, guest file names and the guest's address.
TEST(RunFrames, AFrameIsItsTypeItsLengthMostSignificantFirstAndItsPayload) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\x02ab"
  // would be one escape. The explicit length 7 keeps the zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(EncodeFrame('H', "ab"), std::string("H\0\0\0\x02"
                                                "ab",
                                                7));
  EXPECT_EQ(EncodeFrame('R', ""), std::string("R\0\0\0\0", 5));
  const std::string big(kMaxPayload, 'x');
  // The largest payload has the length bytes 0, 1, 0, 0, which is 65536, so the limit itself is
  // still allowed.
  EXPECT_EQ(EncodeFrame('F', big).substr(0, 5), std::string("F\0\x01\0\0", 5));
}

TEST(RunFrames, TheReaderGivesWholeFramesHoweverTheBytesArrive) {
  const std::string stream = EncodeFrame('O', "hello") + EncodeFrame('E', "") +
                             EncodeFrame('S', "exit 3") +
                             EncodeFrame('O', std::string(70000 % kMaxPayload, 'y'));
  // Pieces of 1 and 3 bytes cut through the five-byte header, 5 is exactly one header, and the
  // whole stream brings four frames in a single Add. That last case is why Next is called until it
  // gives nothing.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{5}, stream.size()}) {
    SCOPED_TRACE(piece);
    FrameReader reader;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Add(stream.data() + at, std::min(piece, stream.size() - at));
      while (auto frame = reader.Next()) frames.push_back(*frame);
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].type, 'O');
    EXPECT_EQ(frames[0].payload, "hello");
    EXPECT_EQ(frames[1].payload, "");
    EXPECT_EQ(frames[2].payload, "exit 3");
    // With the limit at 65536 this is 70000 - 65536 = 4464 bytes, a payload that spans many of the
    // small pieces.
    EXPECT_EQ(frames[3].payload.size(), 70000 % kMaxPayload);
    EXPECT_FALSE(reader.partial());
    EXPECT_EQ(reader.error(), "");
  }
}

TEST(RunFrames, ALengthPastTheLimitIsRefusedBeforeItsPayloadIsWaitedFor) {
  FrameReader reader;
  // The length reads 65537, one past the limit, and no payload byte follows: the error must come
  // from the header alone.
  reader.Add("O\0\x01\0\x01", 5);
  EXPECT_FALSE(reader.Next().has_value());
  EXPECT_NE(reader.error(), "");
  // Nothing after it is taken for a frame.
  reader.Add("O\0\0\0\0", 5);
  EXPECT_FALSE(reader.Next().has_value());
}

// A signal's exit code is 128 plus its number, as shells have it: 9 gives 137. The refused rows
// pin the bounds (exit 0 to 255, signal 1 to 127) and the exact form, down to a trailing space or
// a capital letter.
TEST(RunFrames, StatusesAreExitOrSignalWithANumberInRange) {
  const struct {
    const char* payload;
    bool valid;
    bool signaled;
    int number;
    int exit_code;
  } cases[] = {
      {"exit 0", true, false, 0, 0},      {"exit 255", true, false, 255, 255},
      {"signal 9", true, true, 9, 137},   {"signal 15", true, true, 15, 143},
      {"exit 256", false, false, 0, 0},   {"exit -1", false, false, 0, 0},
      {"exit", false, false, 0, 0},       {"exit 1 ", false, false, 0, 0},
      {"signal 0", false, false, 0, 0},   {"signal 128", false, false, 0, 0},
      {"Exit 1", false, false, 0, 0},     {"", false, false, 0, 0},
      {"exit 12345", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto end = ParseStatus(c.payload);
    ASSERT_EQ(end.has_value(), c.valid);
    if (!end) continue;
    EXPECT_EQ(end->signaled, c.signaled);
    EXPECT_EQ(end->number, c.number);
    EXPECT_EQ(ExitCode(*end), c.exit_code);
  }
}

TEST(RunFrames, GuestFileNamesThatTheAgentRefusesAreKnownBeforehand) {
  EXPECT_EQ(GuestNameProblem("hello"), "");
  EXPECT_EQ(GuestNameProblem("a b.out"), "");
  EXPECT_EQ(GuestNameProblem(std::string(kMaxNameBytes, 'n')), "");
  // The name with a zero byte is built with its length, else it would end at "a" and be a good
  // name. The last one is a single byte over the limit.
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
        std::string("a\0b", 3), std::string(kMaxNameBytes + 1, 'n')}) {
    EXPECT_NE(GuestNameProblem(name), "") << name;
  }
}

TEST(GuestAddress, TakenFromGuestIpElseTheKernelsIp) {
  const struct {
    const char* line;
    const char* address;  // "" when none
  } cases[] = {
      {"console=ttyAMA0 guest_ip=192.168.7.2", "192.168.7.2"},
      {"guest_ip=10.0.0.9 ip=192.168.7.2:::::eth0:off", "10.0.0.9"},
      {"ip=192.168.7.3::192.168.7.1:255.255.255.0::eth0:off", "192.168.7.3"},
      {"ip=192.168.7.4", "192.168.7.4"},
      {"guest_ip=1.2.3.4 guest_ip=5.6.7.8", "5.6.7.8"},
      {"  guest_ip=1.2.3.4\t", "1.2.3.4"},
      {"quiet \"x=a b\" guest_ip=1.2.3.4", "1.2.3.4"},
      {"\"guest_ip=1.2.3.4\"", "1.2.3.4"},
      // Not a word of its own: inside quotes, or only the end of another name.
      {"x=\"a guest_ip=1.2.3.4\"", ""},
      {"my_guest_ip=1.2.3.4", ""},
      {"vip=1.2.3.4", ""},
      {"console=ttyAMA0", ""},
      {"", ""},
      {"ip=dhcp", ""},
      {"ip=:::::eth0:dhcp", ""},
      {"guest_ip=", ""},
      {"guest_ip=192.168.7", ""},
      {"guest_ip=192.168.7.256", ""},
      {"guest_ip=192.168.07.2", ""},
      {"guest_ip=192.168.7.2x", ""},
      {"guest_ip=host.local", ""},
      // A bad guest_ip is not passed over for the kernel's ip=.
      {"guest_ip=x ip=192.168.7.2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const tool::GuestAddress guest = tool::GuestAddressOf(c.line);
    EXPECT_EQ(guest.address, c.address);
    // Exactly one of address and problem is filled: even a line that mentions no address at all
    // must come with a problem.
    EXPECT_EQ(guest.problem.empty(), !std::string(c.address).empty()) << guest.problem;
  }
}

}  // namespace
}  // namespace velmor::test
