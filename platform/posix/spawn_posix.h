// spawn_posix.h: posix_spawn's file actions, attributes and arguments as owned objects, and
// the detached start of a program that the host never has to reap.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/posix/posix_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/process.h"

namespace velmor::platform {

// A pipe whose ends are close-on-exec and above the standard descriptors, so that placing an
// end on 1 or 2 in the child is always a real dup2 (which clears close-on-exec) even in a host
// that has closed its own standard descriptors.
bool MakePipe(UniqueFd& read_end, UniqueFd& write_end);

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  void Open(int fd, const char* path, int flags) {
    Check(posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0));
  }
  void Dup(int from, int to) { Check(posix_spawn_file_actions_adddup2(&actions_, from, to)); }
  void ChangeDirectory(const std::string& directory) {
    Check(posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str()));
  }
  // The child keeps 0, 1 and 2 and nothing else of the host, whatever the host left inheritable.
  void CloseTheRest() {
    Check(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));
  }
  bool Ok() const { return ok_; }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  void Check(int result) {
    if (result != 0) ok_ = false;
  }
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  // The child starts with no signal blocked and every signal at its default, whatever the
  // host (or the thread calling) has set; detached children also get a session of their own,
  // as a program the Windows shell starts is not tied to the host's console.
  explicit SpawnAttributes(bool detached) {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached) flags |= POSIX_SPAWN_SETSID;
    if (posix_spawnattr_setsigmask(&attributes_, &none) != 0 ||
        posix_spawnattr_setsigdefault(&attributes_, &all) != 0 ||
        posix_spawnattr_setflags(&attributes_, flags) != 0) {
      ok_ = false;
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  bool Ok() const { return ok_; }
  const posix_spawnattr_t* Get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// argv for posix_spawn: the program as the caller named it, then the split parameters. The
// strings must outlive the spawn.
class ArgumentVector {
 public:
  explicit ArgumentVector(const ProgramStart& start) {
    strings_.push_back(PosixPath(start.program));
    strings_.insert(strings_.end(), start.arguments.begin(), start.arguments.end());
    for (std::string& text : strings_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char* const* Get() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Waits for the child to end; a host that lets the system reap its children ends it as well.
void Reap(pid_t pid);

// Starts the program as a grandchild: a middle process spawns it and ends, so the system, not
// the host, reaps it. The middle ends only when the host lets it, after the host has taken a
// pidfd of the grandchild if it wants one: until then the grandchild is the middle's child, so
// its pid cannot be reused even if it has ended. Returns false when it could not be started.
bool SpawnDetached(const std::string& path, const SpawnActions& actions,
                   const SpawnAttributes& attributes, const ArgumentVector& argv, UniqueFd* pidfd);

}  // namespace velmor::platform
