// adapter_holder_posix_test.cpp: the holder of a TAP device is the process attached to it, in
// its own network namespace only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/adapter_holder.h"
#include "tests/support/test_env.h"

namespace velmor::platform {
namespace {

// In a child of its own network namespace: 0 when FindAdapterHolder names the child for the
// device it attached to, and nothing for another name; the failed step otherwise.
int HoldAndLookInOwnNamespace(const std::string& name) {
  if (unshare(CLONE_NEWNET) != 0) return 10;
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return 11;
  ifreq request;
  std::memset(&request, 0, sizeof request);
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::memcpy(request.ifr_name, name.data(), name.size());
  if (ioctl(fd, TUNSETIFF, &request) != 0) return 12;
  if (FindAdapterHolder(name) != static_cast<std::uint64_t>(getpid())) return 13;
  if (FindAdapterHolder(name + "x")) return 14;
  if (FindAdapterHolder("")) return 15;
  close(fd);
  if (FindAdapterHolder(name)) return 16;
  return 0;
}

TEST(AdapterHolderTest, TheAttachedProcessOfTheSameNamespace) {
  VELMOR_SKIP_UNLESS(geteuid() == 0, "root, for a network namespace with a TAP device");
  const std::string name = "vmt-hold" + std::to_string(getpid() % 10000);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(HoldAndLookInOwnNamespace(name));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step (see HoldAndLookInOwnNamespace)";
  // The device was the child's namespace's: this namespace shows no holder of that name.
  EXPECT_FALSE(FindAdapterHolder(name));
}

}  // namespace
}  // namespace velmor::platform
