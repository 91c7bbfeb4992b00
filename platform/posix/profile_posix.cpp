// profile_posix.cpp: placeholder until the Linux private-profile store lands.
#include "platform/profile.h"

namespace velmor::platform {
unsigned ProfileGetString(const char*, const char*, const char* d, char* b, unsigned n, const char*) {
  if (n == 0) return 0;
  unsigned i = 0;
  for (; d && d[i] && i + 1 < n; ++i) b[i] = d[i];
  b[i] = 0;
  return i;
}
unsigned ProfileGetSection(const char*, char* b, unsigned n, const char*) {
  if (n >= 2) b[0] = b[1] = 0;
  return 0;
}
bool ProfileWriteString(const char*, const char*, const char*, const char*) { return false; }
bool ProfileWriteBatch(const std::vector<ProfileWrite>&, const char*) { return false; }
}  // namespace velmor::platform
