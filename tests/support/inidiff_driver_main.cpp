// inidiff_driver_main.cpp: the Linux candidate of the INI differential harness.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/posix/profile_store.h"
#include "tests/support/inidiff_driver.h"

namespace {

using velmor::test::inidiff::Driver;

// Runs an operations file through Driver and prints the transcript, supplying the hooks that need
// a second process or the profile store. RunInChild sends its result back through a pipe, while
// WriteFromChild reports only by exit status; both reap their child through WaitFor. The program
// ends with 2 for wrong usage or a failed start, 1 when an operation reported an error, and 0
// otherwise.
bool WriteAllTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A child ended by signal 9 gives 137, that is 128 + 9. A wait broken by a signal is tried again;
// any other failure gives -1.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs one operation in a forked child, which has its own cache, and reports as the reference's
// child operation does.
std::string RunInChild(Driver* driver, const std::string& line) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    // fork copies the parent's memory, including what the profile store holds, so this must come
    // before the operation.
    velmor::platform::DefaultProfileStore().Flush();
    bool ok = WriteAllTo(fds[1], driver->RunOperation(line) + "\n");
    // _exit skips the exit handlers and stdio flushing, which belong to the parent.
    _exit(ok ? 0 : 1);
  }
  // While the parent kept its own write end open, read would never report the end of the data.
  close(fds[1]);
  std::string got;
  char chunk[4096];
  ssize_t n;
  // The pipe is drained before waiting: a child with a result larger than the pipe's buffer would
  // block in write while the parent blocked in waitpid.
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int code = WaitFor(pid);
  while (!got.empty() && (got.back() == '\n' || got.back() == '\r')) got.pop_back();
  return "[child exit " + std::to_string(code) + "] " + got;
}

bool WriteFromChild(const std::string& path, const std::string& bytes) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && WriteAllTo(fd, bytes);
    if (fd >= 0) close(fd);
    _exit(ok ? 0 : 1);
  }
  return WaitFor(pid) == 0;
}

}  // namespace

// velmor_inidiff_driver WORKDIR OPSFILE: prints the transcript of OPSFILE run in WORKDIR.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WORKDIR OPSFILE\n", argv[0]);
    return 2;
  }
  const char* no_err = std::getenv("INIDIFF_NO_ERR");
  if (no_err == nullptr || std::string(no_err) != "1") {
    std::fprintf(stderr, "note: last-error values are not modelled; compare with --no-err\n");
  }
  // Opened before the current folder changes, so a relative OPSFILE means the caller's folder.
  // WORKDIR is made absolute for the same reason.
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  std::ostringstream ops;
  ops << in.rdbuf();
  std::error_code ec;
  std::filesystem::path work = std::filesystem::absolute(argv[1], ec);
  // "@" names are relative to the current folder, which the reference sets to the work folder.
  std::filesystem::current_path(work, ec);
  if (ec) {
    std::fprintf(stderr, "cannot enter %s\n", argv[1]);
    return 2;
  }
  Driver* running = nullptr;
  velmor::test::inidiff::Hooks hooks;
  // The hooks are needed to construct the Driver, so the lambda captures the pointer by reference
  // and sees the value set afterwards, before Run.
  hooks.child = [&running](const std::string& line) { return RunInChild(running, line); };
  hooks.extraw = WriteFromChild;
  hooks.write_section = [](const char* section, const char* data, const char* path) {
    return velmor::platform::DefaultProfileStore().WriteSection(section, data, path);
  };
  Driver driver(work.string(), hooks);
  running = &driver;
  std::string transcript = driver.Run(ops.str());
  std::fwrite(transcript.data(), 1, transcript.size(), stdout);
  return driver.had_errors() ? 1 : 0;
}
