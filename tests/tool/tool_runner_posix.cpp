// tool_runner_posix.cpp: the tool started with posix_spawn, both output pipes read with poll.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool/tool_runner.h"

// Runs a program as a child process with its output, error text and exit code caught, under one
// time limit. The public run functions differ only in the argument list they build, putting
// setpriv or a shell in front where needed, and all pass it to RunProgram. That function spawns
// the child on pipes, feeds its input, reads both outputs until they end or time runs out, then
// reaps it. A copy of the tool is made when the ordinary user cannot reach the built one.
extern char** environ;

namespace velmor::test {
namespace {

// Owns both ends of a pipe. An end that is closed, or was never opened, is -1, so closing twice
// does nothing and cannot hit a descriptor number reused since.
class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps these descriptors out of the child; the copies dup2 makes on 0, 1 and 2
    // do not carry the flag and stay open there.
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void CloseWrite() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// Runs program (a path) with arguments as RunTool describes.
ToolRun RunProgram(std::vector<std::string> strings, std::chrono::milliseconds limit,
                   const std::string* input) {
  ToolRun run;
  Pipe out;
  Pipe err;
  Pipe in;
  if (out.read_end() < 0 || err.read_end() < 0 || in.read_end() < 0) return run;
  std::vector<char*> argv;
  // The pointers lead into strings, which must stay unchanged until the spawn is done.
  for (std::string& text : strings) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty input still gets a pipe, one that ends at once; only null selects the null device.
  if (input != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, in.read_end(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end(), 2);
  pid_t pid = 0;
  // No search of PATH takes place, so the first string must be a path. The error comes back as the
  // result, not in errno.
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The test must give up its own copies of the write ends, or the reads below would never see the
  // end of the output.
  out.CloseWrite();
  err.CloseWrite();
  in.CloseRead();
  if (spawned != 0) return run;
  // The input is small: the pipe holds it whole, and its end follows.
  if (input != nullptr && !input->empty()) {
    ssize_t written = write(in.write_end(), input->data(), input->size());
    (void)written;
  }
  // Has to come before the reading loop: a tool that reads its input to the end would otherwise
  // wait until the limit.
  in.CloseWrite();

  auto until = std::chrono::steady_clock::now() + limit;
  // Both pipes are watched together, since a child blocked on a full error pipe would never finish
  // its standard output.
  pollfd fds[2] = {{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  bool timed_out = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // The time left is cut to whole milliseconds, so 0.6 ms counts as 0 and ends the run.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // poll skips a negative descriptor and sets its revents to 0. A hang-up also counts as
      // ready, so the remaining bytes are read before the end is seen.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // Only takes the descriptor out of the loop; the Pipe still owns and closes it.
        fds[i].fd = -1;
      }
    }
  }
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  // Reaps the child in every case, so none is left as a zombie; after a timeout SIGKILL makes sure
  // this wait ends.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3, while death by a signal or a timeout leaves the initial -1.
  if (!timed_out && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// True when a user who is neither the owner nor in the group can enter every folder above path.
bool OthersCanReach(const std::filesystem::path& path) {
  for (std::filesystem::path folder = path.parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    struct stat status;
    // On a folder the execute bit is the right to pass through it. A folder that cannot be
    // examined counts as closed.
    if (stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    // The parent of the root is the root itself, so without this the loop would not end.
    if (folder == folder.root_path()) break;
  }
  return true;
}

// A folder with the tool at tools/ and its library one folder up, as in the build tree, that
// goes with the process.
class ToolCopy {
 public:
  ToolCopy() {
    namespace fs = std::filesystem;
    char name[] = "/tmp/velmor-user-tool-XXXXXX";
    // Replaces the X's in name itself, hence the writable array. On failure program_ stays empty.
    if (mkdtemp(name) == nullptr) return;
    folder_ = name;
    std::error_code ec;
    const fs::path tool = fs::u8path(VELMOR_TOOL_PROGRAM);
    fs::create_directories(folder_ / "tools", ec);
    fs::copy_file(tool, folder_ / "tools" / tool.filename(), ec);
    // The library's files: the names the tool links to and the links between them.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(tool.parent_path().parent_path(), ec)) {
      // A match at position 0 only, so this is a prefix test: libvelmor.so.1 passes,
      // oldlibvelmor.so does not.
      if (entry.path().filename().string().rfind("libvelmor.so", 0) == 0) {
        fs::copy(entry.path(), folder_ / entry.path().filename(), fs::copy_options::copy_symlinks,
                 ec);
      }
    }
    // mkdtemp makes its folder for the owner alone; mode 0755 lets the ordinary user in.
    for (const fs::path& made : {folder_, folder_ / "tools"}) {
      fs::permissions(made,
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec,
                      ec);
    }
    program_ = (folder_ / "tools" / tool.filename()).string();
  }
  ~ToolCopy() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  const std::string& Program() const { return program_; }

 private:
  std::filesystem::path folder_;
  std::string program_;
};

}  // namespace

const std::string& OrdinaryUserToolProgram() {
  static const std::string own = VELMOR_TOOL_PROGRAM;
  if (OthersCanReach(std::filesystem::u8path(own))) return own;
  // Made at the first call that needs it, then kept until the process exits, so the returned
  // reference stays valid.
  static const ToolCopy copy;
  return copy.Program();
}

ToolRun RunTool(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                const std::string* input) {
  std::vector<std::string> strings = {VELMOR_TOOL_PROGRAM};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  return RunProgram(std::move(strings), limit, input);
}

ToolRun RunToolUnableToRead(const std::vector<std::string>& arguments, const std::string& path) {
  struct stat before;
  if (stat(path.c_str(), &before) != 0 || chmod(path.c_str(), 0) != 0) {
    return ToolRun{-1, "", "cannot take the permissions of " + path};
  }
  std::vector<std::string> strings;
  if (geteuid() == 0) {
    // Root reads whatever the permissions say unless these two capabilities are gone; setpriv
    // (util-linux) takes them out of the bounding set of the tool's process alone.
    const char* setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0) {
      // From here on each way out must put the old mode back. The mask drops the file type bits:
      // 0100644 becomes 0644.
      chmod(path.c_str(), before.st_mode & 07777);
      return ToolRun{-1, "", "as root this needs /usr/bin/setpriv (util-linux)"};
    }
    // The "--" ends setpriv's own options, so that -C and the like reach the tool.
    strings = {setpriv, "--bounding-set=-dac_override,-dac_read_search", "--"};
  }
  strings.push_back(VELMOR_TOOL_PROGRAM);
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  ToolRun run = RunProgram(std::move(strings), std::chrono::seconds(120), nullptr);
  chmod(path.c_str(), before.st_mode & 07777);
  return run;
}

ToolRun RunToolAsOrdinaryUser(const std::vector<std::string>& arguments, const std::string* input,
                              std::chrono::milliseconds limit) {
  const char* setpriv = "/usr/bin/setpriv";
  if (access(setpriv, X_OK) != 0)
    return ToolRun{-1, "", "this needs /usr/bin/setpriv (util-linux)"};
  const std::string id = std::to_string(kOrdinaryUserId);
  // setpriv replaces itself with the tool, so the exit code and a kill at the limit concern the
  // tool's own process.
  std::vector<std::string> strings = {
      setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", OrdinaryUserToolProgram()};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  return RunProgram(std::move(strings), limit, input);
}

ToolRun RunShellLine(const std::string& line, bool as_ordinary_user,
                     std::chrono::milliseconds limit) {
  std::vector<std::string> strings;
  if (as_ordinary_user) {
    const std::string id = std::to_string(kOrdinaryUserId);
    strings = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }
  // The whole line is one argument, left for the shell to split. Without the ordinary user it runs
  // as whoever runs the tests.
  strings.insert(strings.end(), {"/bin/sh", "-c", line});
  return RunProgram(std::move(strings), limit, nullptr);
}

std::string FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which makes bind pick a free one; getsockname then tells which. The socket
  // is closed before returning, so the port is not reserved for the caller. If either call fails
  // the result is empty.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::string port;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = std::to_string(ntohs(address.sin_port));
  }
  close(fd);
  return port;
}

std::string StandInProgramPath() { return VELMOR_STANDIN_PROGRAM; }

std::string StandInUnavailableReason() { return std::string(); }

}  // namespace velmor::test
