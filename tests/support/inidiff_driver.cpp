// inidiff_driver.cpp: the INI differential harness's operations run through the seam.
#include "tests/support/inidiff_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace velmor::test::inidiff {
namespace {

// Turns each line of an operations text into a profile call, a file-system step or a hook call,
// and builds a transcript of the results. Run splits the text and passes each operation line to
// RunOperation, which picks a branch by the first token. The get, section and names operations go
// through ProbeBuffer, which compares two calls over different fill bytes to show what was
// written. Escape makes bytes printable with the same escapes that Tokenize reads. Run closes the
// transcript with a dump of the files below the work folder.
constexpr std::size_t kGuard = 16;
// The two fills must differ. A byte counts as untouched only while it is 0xCC in one buffer and
// 0x33 in the other, so a call that itself writes 0xCC is still noticed: the second buffer then
// holds 0xCC too.
constexpr unsigned char kFillA = 0xCC;
constexpr unsigned char kFillB = 0x33;

// Only a bare NULL sets null; "NULL" in quotes is plain text of four characters. quoted is kept so
// that Echo can show the token in the form it was given.
struct Token {
  bool null = false;
  bool quoted = false;
  std::string text;
};
using Tokens = std::vector<Token>;

void EscapeByte(unsigned char c, std::string* out) {
  switch (c) {
    case '\\':
      *out += "\\\\";
      return;
    case '"':
      *out += "\\\"";
      return;
    case '\0':
      *out += "\\0";
      return;
    case '\r':
      *out += "\\r";
      return;
    case '\n':
      *out += "\\n";
      return;
    case '\t':
      *out += "\\t";
      return;
    default:
      break;
  }
  if (c >= 0x20 && c < 0x7F) {
    *out += static_cast<char>(c);
    return;
  }
  // Control bytes and bytes from 0x7F up take exactly two hex digits, so a digit that follows in
  // the text cannot be read as part of the escape. 0xC3 becomes \xC3.
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  *out += hex;
}

// Printable ASCII; a run of 16 or more equal bytes becomes \<N*c>.
std::string Escape(const unsigned char* bytes, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size;) {
    std::size_t run = i;
    while (run < size && bytes[run] == bytes[i]) ++run;
    // Twenty zero bytes become \<20*\0>, while fifteen are written one by one. A run holds at
    // least the byte at i, so both branches move forward.
    if (run - i >= 16) {
      out += "\\<" + std::to_string(run - i) + "*";
      EscapeByte(bytes[i], &out);
      out += ">";
      i = run;
    } else {
      EscapeByte(bytes[i++], &out);
    }
  }
  return out;
}

std::string Escape(const std::string& text) {
  return Escape(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Returns -1 for a character that is no hex digit, which ParseEscape takes as a bad escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One escape after its backslash: \\ \" \0 \r \n \t \xHH and the repeat \<N*c>.
bool ParseEscape(const std::string& line, std::size_t* pos, std::string* out) {
  if (*pos >= line.size()) return false;
  char c = line[(*pos)++];
  switch (c) {
    case '\\':
    case '"':
      *out += c;
      return true;
    case '0':
      *out += '\0';
      return true;
    case 'r':
      *out += '\r';
      return true;
    case 'n':
      *out += '\n';
      return true;
    case 't':
      *out += '\t';
      return true;
    case 'x': {
      // Both digits must lie inside the line before either is read.
      if (*pos + 2 > line.size()) return false;
      int high = HexValue(line[*pos]);
      int low = HexValue(line[*pos + 1]);
      if (high < 0 || low < 0) return false;
      *out += static_cast<char>(high * 16 + low);
      *pos += 2;
      return true;
    }
    case '<': {
      // The repeated item is one plain character or one escape, and that escape may be another
      // repeat: \<3*\x41> appends AAA, and \<2*\<3*a>> appends six a's through the recursive call.
      std::size_t count = 0;
      while (*pos < line.size() && line[*pos] >= '0' && line[*pos] <= '9') {
        count = count * 10 + static_cast<std::size_t>(line[(*pos)++] - '0');
      }
      if (*pos >= line.size() || line[*pos] != '*') return false;
      ++*pos;
      std::string one;
      if (*pos < line.size() && line[*pos] == '\\') {
        ++*pos;
        if (!ParseEscape(line, pos, &one)) return false;
      } else if (*pos < line.size()) {
        one += line[(*pos)++];
      }
      if (*pos >= line.size() || line[*pos] != '>') return false;
      ++*pos;
      for (std::size_t i = 0; i < count; ++i) *out += one;
      return true;
    }
    default:
      return false;
  }
}

// Blanks and tabs separate tokens, and a closing quote ends one too, so "a""b" gives two tokens.
// Escapes work only inside quotes; in a bare token a backslash or a later quote is an ordinary
// character. A blank line succeeds with no tokens. After a failure, tokens still holds those read
// before the bad one.
bool Tokenize(const std::string& line, Tokens* tokens, std::string* error) {
  std::size_t pos = 0;
  for (;;) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size()) return true;
    Token token;
    if (line[pos] == '"') {
      token.quoted = true;
      ++pos;
      for (;;) {
        if (pos >= line.size()) {
          *error = "unterminated string";
          return false;
        }
        char c = line[pos];
        if (c == '"') {
          ++pos;
          break;
        }
        if (c == '\\') {
          ++pos;
          if (!ParseEscape(line, &pos, &token.text)) {
            *error = "bad escape";
            return false;
          }
        } else {
          token.text += c;
          ++pos;
        }
      }
    } else {
      while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') token.text += line[pos++];
      token.null = token.text == "NULL";
    }
    tokens->push_back(std::move(token));
  }
}

// The pointer refers to the token's own text, so the token must outlive the call that uses it. A
// callee that reads a C string stops at the first \0 in the text.
const char* Arg(const Token& token) { return token.null ? nullptr : token.text.c_str(); }

std::string Show(const Token& token) {
  return token.null ? std::string("NULL") : "\"" + Escape(token.text) + "\"";
}

// Needs at least one token, which Run ensures by skipping blank lines. Quoted tokens are escaped
// afresh, not copied, so "\x41" in the input is echoed as "A".
std::string Echo(const Tokens& tokens) {
  std::string echo = tokens[0].text;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    echo += ' ';
    echo += tokens[i].quoted || tokens[i].null ? Show(tokens[i]) : tokens[i].text;
  }
  return echo;
}

// The buffer after two calls made over different fill bytes: written bytes escaped, unwritten
// ones before the last written as \. or \.{N}, then what was left untouched or overrun.
std::string DescribeBuffer(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                           std::size_t size) {
  std::vector<bool> written(a.size());
  bool unstable = false;
  std::size_t last = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    written[i] = !(a[i] == kFillA && b[i] == kFillB);
    // The byte was written, yet the two calls left different values, so the outcome is not
    // repeatable.
    if (written[i] && a[i] != b[i]) unstable = true;
    if (written[i]) last = i + 1;
  }
  std::string out = "buf=\"";
  for (std::size_t i = 0; i < last;) {
    std::size_t run = i;
    while (run < last && written[run] == written[i]) ++run;
    if (written[i]) {
      out += Escape(a.data() + i, run - i);
    } else {
      // Gaps show where a call skipped bytes: with only bytes 0 and 3 written, as a and b, the
      // text is a\.{2}b.
      out += run - i == 1 ? std::string("\\.") : "\\.{" + std::to_string(run - i) + "}";
    }
    i = run;
  }
  out += "\"";
  // last is one past the final written byte. With size 8 and "ab" plus its zero written, last is 3
  // and the note is +5 untouched; with last at 10 it is an overflow of 2 bytes.
  if (last < size) out += " +" + std::to_string(size - last) + " untouched";
  if (last > size) out += " OVERFLOW(" + std::to_string(last - size) + " bytes past size)";
  if (unstable) out += " UNSTABLE";
  return out;
}

// Calls fill twice, over buffers of size + guard bytes pre-filled differently.
std::string ProbeBuffer(std::size_t size, const std::function<unsigned(char*, unsigned)>& fill) {
  // The callee is told size without the guard, so a write of up to 16 bytes past the end lands in
  // owned memory and can be reported.
  std::vector<unsigned char> a(size + kGuard, kFillA);
  std::vector<unsigned char> b(size + kGuard, kFillB);
  unsigned first = fill(reinterpret_cast<char*>(a.data()), static_cast<unsigned>(size));
  // The operation really runs twice, so fill must give the same answer when repeated; a difference
  // is marked in the result.
  unsigned second = fill(reinterpret_cast<char*>(b.data()), static_cast<unsigned>(size));
  std::string out = "ret=" + std::to_string(first) + " " + DescribeBuffer(a, b, size);
  if (first != second) out += " RET-UNSTABLE";
  return out;
}

// Keeps an empty file, which gives an empty string, apart from one that cannot be opened, which
// gives nullopt.
std::optional<std::string> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string DumpFile(const fs::path& path) {
  std::error_code error;
  std::optional<std::string> bytes;
  if (fs::is_regular_file(path, error)) bytes = ReadBytes(path);
  if (!bytes) {
    // The reference tells a missing file (2) from a missing folder (3).
    fs::path parent = path.parent_path();
    // A bare file name has an empty parent path and counts as lying in an existing folder, hence
    // error 2.
    bool folder = parent.empty() || fs::is_directory(parent, error);
    return std::string("missing (open err=") + (folder ? "2" : "3") + ")";
  }
  return std::to_string(bytes->size()) + " bytes \"" + Escape(*bytes) + "\"";
}

// Both counts include the operation's name, hence the minus one: a get with four tokens reads
// "expected 5 arguments, got 3". The ERROR prefix is what Run looks for.
std::string Expected(std::size_t count, std::size_t got) {
  return "ERROR: expected " + std::to_string(count - 1) + " arguments, got " +
         std::to_string(got - 1);
}

// Parses a decimal number the way the profile functions' integer form does: blanks, one sign,
// digits.
int ParseInt(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  // Unsigned arithmetic wraps instead of overflowing, so 4294967295 comes out as -1. Reading stops
  // at the first character that is no digit: "12abc" gives 12, and text without digits gives 0.
  unsigned value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
  }
  return static_cast<int>(negative ? 0u - value : value);
}

}  // namespace

Driver::Driver(std::string work_dir, Hooks hooks)
    : work_dir_(std::move(work_dir)), hooks_(std::move(hooks)) {}

std::string Driver::RunOperation(const std::string& line) {
  Tokens t;
  std::string error;
  // Run has already tokenized its lines, but child and repeat pass text straight to this method,
  // so it must report parse errors itself.
  if (!Tokenize(line, &t, &error)) return "PARSE ERROR " + error;
  if (t.empty()) return std::string();
  // Names are relative to the work folder, with "/" as separator; "@name" is passed as written.
  auto resolve = [&](const Token& token) {
    if (!token.text.empty() && token.text[0] == '@') return token.text.substr(1);
    std::string name = token.text;
    for (char& c : name) {
      if (c == '/' || platform::IsPathSeparator(c)) c = platform::PathSeparator();
    }
    return work_dir_ + platform::PathSeparator() + name;
  };
  // The path for std::filesystem calls. Unlike resolve alone, it also unifies the separators of an
  // "@" name, and it reads the bytes as UTF-8.
  auto native = [&](const Token& token) {
    std::string path = resolve(token);
    for (char& c : path) {
      if (platform::IsPathSeparator(c)) c = platform::PathSeparator();
    }
    return fs::u8path(path);
  };
  auto size_of = [](const Token& token) {
    return static_cast<std::size_t>(std::strtoul(token.text.c_str(), nullptr, 10));
  };
  const std::string& op = t[0].text;
  if (op == "get") {
    if (t.size() != 6) return Expected(6, t.size());
    std::string path = resolve(t[1]);
    return ProbeBuffer(size_of(t[5]), [&](char* buffer, unsigned size) {
      return platform::ProfileGetString(Arg(t[2]), Arg(t[3]), Arg(t[4]), buffer, size,
                                        path.c_str());
    });
  }
  if (op == "section") {
    if (t.size() != 4) return Expected(4, t.size());
    std::string path = resolve(t[1]);
    return ProbeBuffer(size_of(t[3]), [&](char* buffer, unsigned size) {
      return platform::ProfileGetSection(Arg(t[2]), buffer, size, path.c_str());
    });
  }
  if (op == "names") {
    // The section-name function is the get with section and key NULL.
    if (t.size() != 3) return Expected(3, t.size());
    std::string path = resolve(t[1]);
    return ProbeBuffer(size_of(t[2]), [&](char* buffer, unsigned size) {
      // With all names null the call lists sections, and there is no default text to fall back on.
      return platform::ProfileGetString(nullptr, nullptr, nullptr, buffer, size, path.c_str());
    });
  }
  if (op == "int") {
    if (t.size() != 5) return Expected(5, t.size());
    std::string path = resolve(t[1]);
    int fallback = std::atoi(t[4].text.c_str());
    char buffer[65] = {};
    platform::ProfileGetString(Arg(t[2]), Arg(t[3]), "", buffer, sizeof buffer, path.c_str());
    // The default passed above is empty, so an empty buffer selects the fallback. A key whose
    // value is empty therefore gives the fallback as well, not 0.
    int value = buffer[0] == '\0' ? fallback : ParseInt(buffer);
    // The same 32 bits are shown both ways: -1 appears as ret=4294967295 (signed -1).
    return "ret=" + std::to_string(static_cast<unsigned>(value)) + " (signed " +
           std::to_string(value) + ")";
  }
  if (op == "write") {
    if (t.size() != 5) return Expected(5, t.size());
    std::string path = resolve(t[1]);
    // A bare NULL as file name must arrive as a null pointer, not as the path that resolve built
    // from the word.
    bool ok = platform::ProfileWriteString(Arg(t[2]), Arg(t[3]), Arg(t[4]),
                                           t[1].null ? nullptr : path.c_str());
    return ok ? "ret=1" : "ret=0";
  }
  if (op == "writesection") {
    if (t.size() != 4) return Expected(4, t.size());
    if (!hooks_.write_section) return "ERROR: unsupported op " + op;
    std::string path = resolve(t[1]);
    // The list of entries ends with an empty string. The two added zeros supply that end even when
    // the argument is a single "k=v" without any \0.
    std::string data = t[3].text + std::string(2, '\0');
    bool ok = hooks_.write_section(Arg(t[2]), t[3].null ? nullptr : data.c_str(), path.c_str());
    return ok ? "ret=1" : "ret=0";
  }
  if (op == "raw") {
    if (t.size() != 3) return Expected(3, t.size());
    // Writes the bytes without the profile functions. Binary mode keeps \r\n and \n exactly as the
    // operation gives them.
    std::ofstream out(native(t[1]), std::ios::binary | std::ios::trunc);
    out.write(t[2].text.data(), static_cast<std::streamsize>(t[2].text.size()));
    return out ? "ok" : "FAILED err=0";
  }
  if (op == "dump") {
    if (t.size() != 2) return Expected(2, t.size());
    return DumpFile(native(t[1]));
  }
  if (op == "delete") {
    if (t.size() != 2) return Expected(2, t.size());
    std::error_code ec;
    // remove returns false both for a file that was not there and for a failed removal, so the two
    // share one answer.
    return fs::remove(native(t[1]), ec) ? "ok" : "not deleted";
  }
  if (op == "mkdir") {
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so that case also reads
    // "failed", as does a wrong number of arguments.
    return t.size() == 2 && fs::create_directory(native(t[1]), ec) ? "ok" : "failed";
  }
  if (op == "extraw") {
    if (t.size() != 3) return Expected(3, t.size());
    if (!hooks_.extraw) return "ERROR: unsupported op " + op;
    return hooks_.extraw(native(t[1]).string(), t[2].text) ? "ok (child process)" : "child failed";
  }
  if (op == "child") {
    if (t.size() != 2) return Expected(2, t.size());
    if (!hooks_.child) return "ERROR: unsupported op " + op;
    return hooks_.child(t[1].text);
  }
  if (op == "savetime" || op == "restoretime") {
    if (t.size() != 2) return Expected(2, t.size());
    // Being static, the saved time survives from one line to the next and is shared by all drivers
    // in the process. restoretime needs an earlier savetime there, and may name another file.
    static fs::file_time_type saved;
    std::error_code ec;
    if (op == "savetime") {
      saved = fs::last_write_time(native(t[1]), ec);
    } else {
      fs::last_write_time(native(t[1]), saved, ec);
    }
    return ec ? "failed" : "ok";
  }
  if (op == "sleep") {
    int ms = t.size() > 1 ? std::atoi(t[1].text.c_str()) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return "ok";
  }
  if (op == "acp") return "ACP=UTF-8";
  if (op == "windir") return "none";
  if (op == "repeat" && t.size() >= 3) {
    // At least one run is made, so last is filled and the average below never divides by zero.
    int count = std::max(1, std::atoi(t[1].text.c_str()));
    // The rest is cut from the raw line, not rebuilt from tokens, so its quotes and escapes remain
    // for the inner call to parse. The search starts after the operation's name: "repeat 100 get
    // a.ini" leaves " get a.ini", whose leading blank Tokenize skips.
    std::size_t count_at = line.find(t[1].text, line.find(op) + op.size());
    std::string rest = line.substr(count_at + t[1].text.size());
    std::string last;
    auto start = std::chrono::steady_clock::now();
    // Each round parses the line again, so the average includes that time. Only the last result is
    // kept.
    for (int i = 0; i < count; ++i) last = RunOperation(rest);
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    char head[96];
    std::snprintf(head, sizeof head, "avg %.2f us over %d calls; last: ", spent.count() / count,
                  count);
    return head + last;
  }
  return "ERROR: unknown op " + op;
}

std::string Driver::Run(const std::string& ops_text) {
  had_errors_ = false;
  std::string transcript;
  int number = 0;
  std::size_t pos = 0;
  // The <= lets a text ending in a newline yield one more, empty line, which is skipped. pos then
  // becomes size + 1 and ends the loop.
  while (pos <= ops_text.size()) {
    std::size_t end = ops_text.find('\n', pos);
    if (end == std::string::npos) end = ops_text.size();
    std::string line = ops_text.substr(pos, end - pos);
    pos = end + 1;
    // Blank and comment lines are counted too, so the numbers in the transcript match the lines of
    // the operations text.
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    if (line[first] == '#') {
      // A line starting with ## is copied into the transcript as a heading; one with a single # is
      // dropped.
      if (line.compare(first, 2, "##") == 0) transcript += line.substr(first) + "\n";
      continue;
    }
    Tokens tokens;
    std::string error;
    // The tokens are needed here for the echo, and a line that does not parse is never run.
    if (!Tokenize(line, &tokens, &error)) {
      transcript += std::to_string(number) + ": PARSE ERROR " + error + "\n";
      had_errors_ = true;
      continue;
    }
    std::string result = RunOperation(line);
    // Only results that begin with ERROR count. Answers such as "failed" or "not deleted" are
    // ordinary outcomes and leave the flag alone.
    if (result.compare(0, 5, "ERROR") == 0) had_errors_ = true;
    transcript += std::to_string(number) + ": " + Echo(tokens) + " => " + result + "\n";
  }
  // Every file below the work folder, sorted bytewise by its relative name.
  std::vector<std::string> files;
  std::error_code ec;
  fs::path root = fs::u8path(work_dir_);
  // The error_code forms make a folder that cannot be read end the walk instead of throwing; files
  // found until then are still listed.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec))
      files.push_back(it->path().lexically_relative(root).generic_u8string());
  }
  // Directory iteration has no defined order, so without sorting two equal folders could give
  // different transcripts.
  std::sort(files.begin(), files.end());
  transcript += "end: dumpall => " + std::to_string(files.size()) + " files\n";
  for (const std::string& file : files) {
    transcript += "  " + Escape(file) + ": " + DumpFile(root / fs::u8path(file)) + "\n";
  }
  return transcript;
}

}  // namespace velmor::test::inidiff
