// random_work_main.cpp: velmor_random_work ROOT FIRST COUNT OUTFILE: the random work of seeds
// FIRST .. FIRST+COUNT-1, each in its own folder under ROOT, all transcripts into OUTFILE.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/differential/random_work.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string root = argv[1];
  const unsigned long first = std::strtoul(argv[2], nullptr, 10);
  const unsigned long count = std::strtoul(argv[3], nullptr, 10);
  std::string all;
  for (unsigned long seed = first; seed < first + count; ++seed) {
    const std::string folder = root + "/s" + std::to_string(seed);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(folder), ec);
    all += "== seed " + std::to_string(seed) + "\n" +
           velmor::test::RunRandomWork(folder, static_cast<std::uint32_t>(seed));
  }
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out << all;
  return out ? 0 : 1;
}
