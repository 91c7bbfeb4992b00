// fuzz_sandbox.cpp: no program starts, no adapter of the machine in sight, a folder of its own.
#include "fuzz/fuzz_sandbox.h"

#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// The fuzzers choose every "exec" of the catalog: whatever they name is never started.
extern "C" int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*,
                           const posix_spawnattr_t*, char* const[], char* const[]) {
  return EPERM;
}

extern "C" int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*,
                            const posix_spawnattr_t*, char* const[], char* const[]) {
  return EPERM;
}

namespace velmor::fuzz {
namespace {

void LeaveTheMachinesNetwork() {
  if (geteuid() != 0) return;  // Without root no adapter can be renamed or addressed anyway.
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    std::fprintf(stderr, "fuzz sandbox: cannot leave the machine's network\n");
    std::abort();
  }
}

// The folder, removed with everything in it when the program ends.
struct Sandbox {
  Sandbox() {
    LeaveTheMachinesNetwork();
    const char* tmp = std::getenv("TMPDIR");
    root = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velmor-fuzz.XXXXXX";
    if (mkdtemp(root.data()) == nullptr) std::abort();
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
};

}  // namespace

const std::string& SandboxRoot() {
  static const Sandbox sandbox;
  return sandbox.root;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmor::fuzz
