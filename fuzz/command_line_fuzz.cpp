// command_line_fuzz.cpp: any text splits without harm, and the quoted form of any values splits
// back into exactly those values.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "process/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> values;
  while (input.remaining_bytes() > 0 && values.size() < 64) {
    std::string value = input.ConsumeRandomLengthString(64);
    // A command line is a C text: a NUL cannot stand in it.
    value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
    values.push_back(value);
  }
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) text.push_back(' ');
    text += velmor::process::QuoteArgument(value);
  }
  if (velmor::process::SplitCommandLine(text) != values) std::abort();
  // The raw bytes as a parameter text.
  velmor::process::SplitCommandLine(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
