// main.cpp: the velmor command-line tool: the library's powers for people and scripts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Velmor.h"
#include "velmor_version.h"

namespace {

constexpr int kSlot = 261;

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: velmor [--dir WORKDIR] list\n"
               "       velmor --help | --version\n"
               "  list   the configurations of every architecture, with their boards\n");
}

// Values of one catalog query, counted first so that every value gets a slot.
template <typename Query>
std::vector<std::string> Values(Query query) {
  int count = query(nullptr, 0, kSlot);
  if (count <= 0) return {};
  std::vector<char> buffer(static_cast<std::size_t>(count) * kSlot, '\0');
  int stored = query(buffer.data(), count, kSlot);
  std::vector<std::string> values;
  for (int i = 0; i < stored; ++i) {
    const char* slot = buffer.data() + static_cast<std::size_t>(i) * kSlot;
    values.emplace_back(slot, strnlen(slot, kSlot));
  }
  return values;
}

int List() {
  std::vector<std::string> names =
      Values([](char* b, int c, int s) { return EnumAllEmulator(nullptr, b, c, s); });
  if (names.empty()) {
    std::printf("no configurations\n");
    return 0;
  }
  for (const std::string& name : names) {
    EmulatorOptions options = {};
    GetEmulatorOptions(name.c_str(), &options);
    std::printf("%s\tarch=%.*s\ttarget=%s\tcpu=%s\tmemory=%u%s\n", name.c_str(),
                static_cast<int>(strnlen(options.arch, sizeof options.arch)), options.arch,
                options.target, options.cpu, options.memsz, options.memtype);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velmor %s\n", VELMOR_VERSION);
    return 0;
  }
  int i = 1;
  std::string dir;
  if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) {
    dir = argv[i + 1];
    i += 2;
  }
  if (i >= argc) {
    Usage(stderr);
    return 2;
  }
  if (!dir.empty()) SetCurrentWorkPath(dir.c_str());
  std::string command = argv[i];
  if (command == "list") return List();
  Usage(stderr);
  return 2;
}
