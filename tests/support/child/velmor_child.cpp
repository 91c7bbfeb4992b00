// velmor_child.cpp: the helper program that stands in for QEMU, qemu-img, netsh
// and the adapter tools in tests; it does what its actions say, one after
// another.
//
// Actions come from the lines of "<its executable>.script" when that file
// exists, else from its command line; anything that is no action is ignored
// (and still recorded):
//   --record FILE        append a record of this run: executable, working
//   folder, arguments
//   --out TEXT           write TEXT (escapes: \\ \n \r \t \0 \xHH) to standard
//   output
//   --err TEXT           the same to standard error
//   --stdout N           write N bytes of the test pattern to standard output
//   --stderr N           the same to standard error
//   --copy FILE          copy FILE's bytes to standard output
//   --write FILE TEXT    replace FILE with TEXT (escapes as above)
//   --append FILE TEXT   append TEXT to FILE
//   --write-arg N TEXT   replace the file named by command-line argument N (1: the first
//                        after the program) with TEXT, as an image tool makes its image
//   --sleep MS           sleep MS milliseconds
//   --write-time FILE    replace FILE with the steady clock's count in nanoseconds (the clock
//                        is the system's monotonic one, shared by the processes of a host)
//   --wait-for FILE MS   sleep until FILE exists, at most MS milliseconds
//   --list-fds FILE      write "N TARGET" for each descriptor in /proc/self/fd (Linux only)
//   --exit CODE          end at once with CODE (the default end is 0)
// Relative files are taken in the working folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/module_path.h"
#include "tests/support/child/child_protocol.h"

namespace fs = std::filesystem;
namespace child = velmor::test::child;

namespace {

std::vector<std::string> ScriptLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(fs::u8path(path), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void Record(const std::string& file, const std::vector<std::string>& arguments) {
  std::error_code ec;
  std::string cwd = fs::current_path(ec).string();
  std::ostringstream text;
  text << child::kRunLine << '\n';
  text << child::kExeKey << ' ' << child::HexEncode(velmor::platform::HostExecutablePath()) << '\n';
  text << child::kCwdKey << ' ' << child::HexEncode(cwd) << '\n';
  for (const std::string& argument : arguments) {
    text << child::kArgKey << ' ' << child::HexEncode(argument) << '\n';
  }
  text << child::kEndLine << '\n';
  std::ofstream out(fs::u8path(file), std::ios::binary | std::ios::app);
  out << text.str();
}

void Write(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

void WritePattern(std::FILE* stream, unsigned long long size) {
  constexpr std::size_t kChunk = 64 * 1024;
  for (unsigned long long offset = 0; offset < size; offset += kChunk) {
    std::size_t length = static_cast<std::size_t>(size - offset < kChunk ? size - offset : kChunk);
    std::string bytes = child::Pattern(offset, length);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
  }
  std::fflush(stream);
}

void CopyToStdout(const std::string& file) {
  std::ifstream in(fs::u8path(file), std::ios::binary);
  std::vector<char> buffer(256 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::fwrite(buffer.data(), 1, static_cast<std::size_t>(in.gcount()), stdout);
  }
  std::fflush(stdout);
}

void WriteFile(const std::string& file, const std::string& bytes, bool append) {
  std::ofstream out(fs::u8path(file),
                    std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a child inherited shows in /proc/self/fd; elsewhere the file stays empty.
void ListDescriptors(const std::string& file) {
  // Listed before the file is opened, so that its own descriptor is not among them.
  std::ostringstream list;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    list << it->path().filename().string() << ' ' << fs::read_symlink(it->path(), link_ec).string()
         << '\n';
  }
  std::ofstream out(fs::u8path(file), std::ios::binary | std::ios::trunc);
  out << list.str();
}

void WaitFor(const std::string& file, long milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::error_code ec;
  while (!fs::exists(fs::u8path(file), ec) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string script = velmor::platform::HostExecutablePath() + child::kScriptSuffix;
  std::error_code ec;
  std::vector<std::string> actions =
      fs::exists(fs::u8path(script), ec) ? ScriptLines(script) : arguments;

  auto value = [&actions](std::size_t i) {
    return i < actions.size() ? actions[i] : std::string();
  };
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const std::string& action = actions[i];
    if (action == "--record") {
      Record(value(++i), arguments);
    } else if (action == "--out") {
      Write(stdout, child::Unescape(value(++i)));
    } else if (action == "--err") {
      Write(stderr, child::Unescape(value(++i)));
    } else if (action == "--stdout") {
      WritePattern(stdout, std::strtoull(value(++i).c_str(), nullptr, 10));
    } else if (action == "--stderr") {
      WritePattern(stderr, std::strtoull(value(++i).c_str(), nullptr, 10));
    } else if (action == "--copy") {
      CopyToStdout(value(++i));
    } else if (action == "--write" || action == "--append") {
      std::string file = value(++i);
      WriteFile(file, child::Unescape(value(++i)), action == "--append");
    } else if (action == "--write-arg") {
      std::size_t n = std::strtoul(value(++i).c_str(), nullptr, 10);
      std::string text = child::Unescape(value(++i));
      if (n >= 1 && n <= arguments.size()) WriteFile(arguments[n - 1], text, false);
    } else if (action == "--write-time") {
      std::string file = value(++i);
      auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now().time_since_epoch());
      WriteFile(file, std::to_string(now.count()), false);
    } else if (action == "--sleep") {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::strtol(value(++i).c_str(), nullptr, 10)));
    } else if (action == "--wait-for") {
      std::string file = value(++i);
      WaitFor(file, std::strtol(value(++i).c_str(), nullptr, 10));
    } else if (action == "--list-fds") {
      ListDescriptors(value(++i));
    } else if (action == "--exit") {
      std::fflush(nullptr);
      return static_cast<int>(std::strtol(value(++i).c_str(), nullptr, 10));
    }
  }
  std::fflush(nullptr);
  return 0;
}
