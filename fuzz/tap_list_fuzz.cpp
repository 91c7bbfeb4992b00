// tap_list_fuzz.cpp: any bytes as "taplist.dat": one name per line, each without its "|" part
// and the blanks around it, and never longer than its slot allows.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "netadapter/adapter_tools.h"

namespace {

constexpr char kBlanks[] = " \t\n\v\f\r";

// The lines as the reader takes them: LF ends one (and a CR before that LF goes with it); a
// last line without LF counts, the empty rest after a final LF does not.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = bytes.size();
    std::size_t length = end - start;
    if (ended && length > 0 && bytes[end - 1] == '\r') --length;
    lines.push_back(bytes.substr(start, length));
    start = end + 1;
  }
  return lines;
}

// The whole name of a line: the text before its first '|' or NUL, without blanks around it.
std::string WholeName(const std::string& line) {
  std::string name = line.substr(0, line.find_first_of(std::string("|\0", 2)));
  const std::size_t first = name.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  return name.substr(first, name.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const unsigned stride = input.ConsumeBool() ? input.ConsumeIntegralInRange<unsigned>(0, 300)
                                              : input.ConsumeIntegral<unsigned>();
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  const std::vector<std::string> names = velmor::netadapter::ParseTapList(bytes, stride);
  const std::vector<std::string> lines = Lines(bytes);
  if (names.size() != lines.size()) std::abort();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string whole = WholeName(lines[i]);
    if (whole.size() < stride) {
      if (names[i] != whole) std::abort();
    } else if (names[i].size() + 1 > std::max(stride, 1u) ||
               whole.compare(0, names[i].size(), names[i]) != 0) {
      // Cut to its slot: never longer than the slot holds with its NUL, and from the start.
      std::abort();
    }
  }
  return 0;
}
