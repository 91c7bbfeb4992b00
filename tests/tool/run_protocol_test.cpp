// run_protocol_test.cpp: the frames the host exchanges with the guest's agent, through the C++
// side and through the protocol's C code that the agent builds with, the board's key and its
// proof, the guest's address as the kernel command line gives it, and whether a program fits the
// board's processor.
#include "guest/run_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "guest/guest_address.h"
#include "guest/program_machine.h"

namespace velmor::test {
namespace {

using namespace guest::run;

// Both ends read and write these bytes alike: the C++ frames and the agent's C functions.
TEST(RunFrames, BothEndsWriteAndReadTheSameBytes) {
  // Lengths are picked to fill different length bytes: 300 is 0x012c, giving 00 00 01 2c, and the
  // kMaxPayload frame gives 00 01 00 00, which is 65536. Each literal has an explicit size because
  // its zero bytes would otherwise end the string, and the literals are split after \x02 and \x06
  // because the letters that follow are hex digits and would join the escape.
  const struct {
    char type;
    std::string payload;
    std::string bytes;
  } cases[] = {
      {'H', "ab",
       std::string("H\0\0\0\x02"
                   "ab",
                   7)},
      {'R', "", std::string("R\0\0\0\0", 5)},
      {'B', "", std::string("B\0\0\0\0", 5)},
      {'S', "exit 7",
       std::string("S\0\0\0\x06"
                   "exit 7",
                   11)},
      {'C', std::string(300, 'n'), std::string("C\0\0\x01\x2c", 5) + std::string(300, 'n')},
      {'F', std::string(kMaxPayload, 'x'),
       std::string("F\0\x01\0\0", 5) + std::string(kMaxPayload, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(EncodeFrame(c.type, c.payload), c.bytes);
    unsigned char head[VELMOR_HEADER_SIZE];
    velmor_put_header(head, c.type, static_cast<std::uint32_t>(c.payload.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), sizeof head), c.bytes.substr(0, 5));
    char type = 0;
    std::uint32_t length = 0;
    // The C reader returns 0 for a header it accepts. ASSERT ends the test on a refusal, since
    // type and length would then hold nothing worth comparing.
    ASSERT_EQ(
        velmor_get_header(reinterpret_cast<const unsigned char*>(c.bytes.data()), &type, &length),
        0);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(length, c.payload.size());
    FrameReader reader;
    reader.Add(c.bytes.data(), c.bytes.size());
    const auto frame = reader.Next();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->type, c.type);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the payload, which is 65536 bytes
    // in the last case.
    EXPECT_TRUE(frame->payload == c.payload);
  }
  char type = 0;
  std::uint32_t length = 0;
  // The length bytes 00 01 00 01 are 65537, one more than kMaxPayload, so the C side answers -1
  // where the largest frame above got 0.
  EXPECT_EQ(
      velmor_get_header(reinterpret_cast<const unsigned char*>("O\0\x01\0\x01"), &type, &length),
      -1);
}

TEST(RunFrames, AFrameIsItsTypeItsLengthMostSignificantFirstAndItsPayload) {
  EXPECT_EQ(EncodeFrame('H', "ab"), std::string("H\0\0\0\x02"
                                                "ab",
                                                7));
  EXPECT_EQ(EncodeFrame('R', ""), std::string("R\0\0\0\0", 5));
  const std::string big(kMaxPayload, 'x');
  EXPECT_EQ(EncodeFrame('F', big).substr(0, 5), std::string("F\0\x01\0\0", 5));
}

TEST(RunFrames, TheReaderGivesWholeFramesHoweverTheBytesArrive) {
  // The last payload is 70000 % 65536 = 4464 bytes, so the whole stream is 10 + 5 + 11 + 4469 =
  // 4495 bytes. The empty 'E' frame checks that a header alone completes a frame when its length
  // is zero.
  const std::string stream = EncodeFrame('O', "hello") + EncodeFrame('E', "") +
                             EncodeFrame('S', "exit 3") +
                             EncodeFrame('O', std::string(70000 % kMaxPayload, 'y'));
  // Pieces of 1 and 3 cut through headers. Pieces of 5 first deliver the bare header of "hello"
  // and later one piece holding the end of "exit 3" with the start of the next header. The full
  // size delivers four frames in one Add, which is why Next is called until it has nothing left.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{5}, stream.size()}) {
    SCOPED_TRACE(piece);
    FrameReader reader;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      // The last piece may be short: with pieces of 3, 4495 bytes leave 1 for the final Add, and
      // min keeps the read inside the stream.
      reader.Add(stream.data() + at, std::min(piece, stream.size() - at));
      while (auto frame = reader.Next()) frames.push_back(*frame);
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].type, 'O');
    EXPECT_EQ(frames[0].payload, "hello");
    EXPECT_EQ(frames[1].payload, "");
    EXPECT_EQ(frames[2].payload, "exit 3");
    EXPECT_EQ(frames[3].payload.size(), 70000 % kMaxPayload);
    // With all four frames taken, no byte may remain buffered as the start of another.
    EXPECT_FALSE(reader.partial());
    EXPECT_EQ(reader.error(), "");
  }
}

TEST(RunFrames, ALengthPastTheLimitIsRefusedBeforeItsPayloadIsWaitedFor) {
  FrameReader reader;
  reader.Add("O\0\x01\0\x01", 5);
  EXPECT_FALSE(reader.Next().has_value());
  // An empty result from Next also means that more bytes are needed, so the error text is what
  // tells a refused stream from one still waiting.
  EXPECT_NE(reader.error(), "");
  // Nothing after it is taken for a frame.
  reader.Add("O\0\0\0\0", 5);
  EXPECT_FALSE(reader.Next().has_value());
}

TEST(RunFrames, StatusesAreExitOrSignalWithANumberInRange) {
  // Exit numbers run from 0 to 255, while signal 0 and signal 128 are both refused. A signal's
  // exit code is 128 plus its number, so signal 9 gives 137 and signal 15 gives 143. The text must
  // match exactly: a trailing space, a capital letter or a missing number makes it invalid.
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
    // A refused status has no value to look into; the assertion above has already confirmed that
    // refusal was expected.
    if (!end) continue;
    EXPECT_EQ(end->signaled, c.signaled);
    EXPECT_EQ(end->number, c.number);
    EXPECT_EQ(ExitCode(*end), c.exit_code);
    // What the agent writes for an end is what the host reads back.
    EXPECT_EQ(FormatStatus(*end), c.payload);
    char text[32];
    // The C function returns the length of the text it wrote, and the comparison takes that many
    // bytes from the buffer.
    const std::size_t size = velmor_format_status(text, sizeof text, end->signaled, end->number);
    EXPECT_EQ(std::string(text, size), c.payload);
  }
}

TEST(RunProof, ShaAndHmacGiveTheStandardsDigests) {
  // The data lengths exercise the padding: 56 bytes leave no room in a 64-byte block for the end
  // mark and the 8-byte length, so a second block is needed, and 1000 bytes fill 15 blocks with 40
  // bytes over.
  const struct {
    std::string key;  // "" with hmac false: plain SHA-256
    bool hmac;
    std::string data;
    const char* digest;
  } cases[] = {
      {"", false, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", false, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"", false, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"", false, std::string(1000, 'a'),
       "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
      {"Jefe", true, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {std::string(131, '\xaa'), true, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digest);
    unsigned char digest[32];
    if (c.hmac) {
      velmor_hmac_sha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), digest);
    } else {
      velmor_sha256(c.data.data(), c.data.size(), digest);
    }
    // 32 digest bytes become 64 hex digits, and the last place holds the terminator that
    // EXPECT_STREQ relies on.
    char hex[65];
    velmor_hex(digest, sizeof digest, hex);
    EXPECT_STREQ(hex, c.digest);
  }
}

TEST(RunProof, TheHostsHelloProvesTheKeyForThatNonceOnly) {
  const std::string secret = std::string("0123456789abcdef") + "0123456789abcdef" +
                             "0123456789abcdef" + "0123456789abcdef";
  const std::string nonce = std::string("fedcba9876543210") + "fedcba9876543210" +
                            "fedcba9876543210" + "fedcba9876543210";
  // The hello is the greeting, one space and the proof in 64 lowercase hex digits. The fixed value
  // pins the computation, so a change to it on the host shows here.
  EXPECT_EQ(
      ProofHello(secret, nonce),
      std::string(kHello) + " 3647416599a2bbcb711558b378b0f17561caabbaa245ca2d7e407179811e5f18");
  // Changing either the nonce or the secret alone must change the proof, so an answer made for one
  // nonce does not fit another.
  EXPECT_NE(ProofHello(secret, std::string(64, '0')), ProofHello(secret, nonce));
  EXPECT_NE(ProofHello(std::string(64, '1'), nonce), ProofHello(secret, nonce));
  EXPECT_EQ(ChallengeNonce(std::string(kHello) + " " + nonce), nonce);
  // In order: a nonce of 63 digits, no space after the greeting, another greeting, letters that
  // are not hex digits, and no nonce at all. The second has the same total length as a good
  // challenge, so a check of length alone would let it pass.
  for (const std::string& bad :
       {std::string(kHello) + " " + nonce.substr(1), std::string(kHello) + nonce + "0",
        std::string("velmor-agent 1 ") + nonce, std::string(kHello) + " " + std::string(64, 'X'),
        std::string(kHello)}) {
    EXPECT_FALSE(ChallengeNonce(bad).has_value()) << bad;
  }
}

TEST(RunProof, AKeyFileIsTextOfOneSectorWithItsSecretAfterTheFirstLine) {
  const std::string secret(VELMOR_KEY_HEX, 'a');
  const std::string file = KeyFile(secret);
  EXPECT_EQ(file.size(), static_cast<std::size_t>(VELMOR_KEY_FILE_SIZE));
  // rfind with position 0 tests whether the file starts with this text: it can match at the very
  // beginning or not at all.
  EXPECT_EQ(file.rfind(std::string(VELMOR_KEY_MAGIC) + secret + "\n", 0), 0u);
  EXPECT_EQ(KeySecret(file), secret);
  // Besides an empty file, a cut one and one with a changed first byte, these hold a secret with a
  // letter that is no hex digit and one of 63 digits. The second newline there stands in for the
  // missing digit, keeping the text as long as a good one.
  for (const std::string& bad : {std::string(""), file.substr(0, 40), "x" + file.substr(1),
                                 std::string(VELMOR_KEY_MAGIC) + std::string(64, 'G') + "\n",
                                 std::string(VELMOR_KEY_MAGIC) + std::string(63, 'a') + "\n\n"}) {
    EXPECT_FALSE(KeySecret(bad).has_value()) << bad;
  }
}

TEST(RunFrames, GuestFileNamesThatTheAgentRefusesAreKnownBeforehand) {
  EXPECT_EQ(GuestNameProblem("hello"), "");
  EXPECT_EQ(GuestNameProblem("a b.out"), "");
  // A name of exactly kMaxNameBytes is still accepted; the loop below tries one byte more.
  EXPECT_EQ(GuestNameProblem(std::string(kMaxNameBytes, 'n')), "");
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
        std::string("a\0b", 3), std::string(kMaxNameBytes + 1, 'n')}) {
    EXPECT_NE(GuestNameProblem(name), "") << name;
    // The agent's own check must refuse the same names. It gets a pointer and a length, so the
    // zero byte inside "a\0b" is seen and does not end the name.
    EXPECT_EQ(velmor_name_valid(name.data(), name.size()), 0) << name;
  }
}

// The first 20 bytes of an ELF header: class, byte order and machine.
std::string ElfHeader(int elf_class, bool little, int machine) {
  // The literal is split because E is a hex digit and would be read as part of the \x7f escape.
  std::string bytes(
      "\x7f"
      "ELF",
      4);
  bytes += static_cast<char>(elf_class);
  bytes += static_cast<char>(little ? 1 : 2);
  // These 12 zeros fill offsets 6 to 17, which puts the machine number at offset 18, where an ELF
  // header has it.
  bytes += std::string(12, '\0');
  if (little) {
    // The number follows the byte order declared above: 183 is written as b7 00 in a little-endian
    // file, and 20 as 00 14 in a big-endian one.
    bytes += static_cast<char>(machine & 0xFF);
    bytes += static_cast<char>(machine >> 8);
  } else {
    bytes += static_cast<char>(machine >> 8);
    bytes += static_cast<char>(machine & 0xFF);
  }
  // Padding brings the 20 bytes to 64, the size of a 64-bit ELF header.
  return bytes + std::string(44, '\0');
}

TEST(ProgramMachine, AProgramForAnotherProcessorIsNamedWithTheCrossCompiler) {
  // An empty problem means no objection, which also covers files that cannot be judged: a script,
  // an architecture without a known machine, and a header cut to 10 bytes, before the machine
  // number at offset 18.
  const struct {
    const char* what;
    std::string bytes;
    const char* arch;
    const char* problem;  // "" when it runs
  } cases[] = {
      {"an ARM program", ElfHeader(1, true, 40), "arm", ""},
      {"a PC program", ElfHeader(2, true, 62), "arm", "x86-64"},
      {"a 32-bit PC program", ElfHeader(1, true, 3), "arm", "32-bit x86"},
      {"a 64-bit ARM program on a 32-bit board", ElfHeader(2, true, 183), "arm", "64-bit ARM"},
      {"a big-endian PowerPC program", ElfHeader(1, false, 20), "ppc", ""},
      {"a script", "#!/bin/sh\necho\n", "arm", ""},
      {"a Windows program", std::string("MZ\x90\0", 4) + std::string(60, '\0'), "arm", "Windows"},
      {"an architecture this does not know", ElfHeader(2, true, 62), "sparc", ""},
      {"a cut header", ElfHeader(2, true, 62).substr(0, 10), "arm", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string problem = guest::ProgramMachineProblem(c.bytes, c.arch);
    // The empty case needs an exact comparison, because searching for an empty text succeeds in
    // any message.
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_NE(problem.find("cross compiler"), std::string::npos) << problem;
    }
  }
  EXPECT_NE(
      guest::ProgramMachineProblem(ElfHeader(2, true, 62), "arm").find("arm-linux-gnueabihf-gcc"),
      std::string::npos);
}

TEST(GuestAddress, TakenFromGuestIpElseTheKernelsIp) {
  // For ip= the address is the part before the first colon, so "ip=:::::eth0:dhcp" yields none. A
  // repeated guest_ip takes the last value, and guest_ip wins over ip= wherever both appear.
  // Quotes may enclose a whole word, and an address needs four numbers up to 255 without leading
  // zeros or trailing text.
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
    const guest::GuestAddress guest = guest::GuestAddressOf(c.line);
    EXPECT_EQ(guest.address, c.address);
    // Address and problem exclude each other: a line that yields an address has no problem text,
    // and a line that yields none must say why, even when it is empty.
    EXPECT_EQ(guest.problem.empty(), !std::string(c.address).empty()) << guest.problem;
  }
}

}  // namespace
}  // namespace velmor::test
