// profile.h: the private-profile (INI file) functions, as the configuration store uses them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::platform {

// Stores the value of key in section, or default_value when either is missing, cut to
// size - 1 bytes and NUL-terminated; returns the bytes stored without the NUL (size - 1 when
// cut). The Windows side is GetPrivateProfileStringA; the Linux store matches it.
unsigned ProfileGetString(const char* section, const char* key, const char* default_value,
                          char* buffer, unsigned size, const char* path);

// Stores the section's entry list ("key=value\0...\0\0"); returns the bytes stored without the
// final NUL, size - 2 when the buffer was too small. A missing section or file gives 0.
unsigned ProfileGetSection(const char* section, char* buffer, unsigned size, const char* path);

// Sets key in section to value, creating file, section and key as needed. value NULL deletes
// the key; key NULL deletes the whole section. Returns true on success.
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* path);

// One write of a batch: key absent deletes the section, value absent deletes the key.
struct ProfileWrite {
  std::string section;
  std::optional<std::string> key;
  std::optional<std::string> value;
};

// Applies the writes in order. On Linux all of them reach the file in one atomic rewrite or
// none does; on Windows they are the plain calls one after another. Returns true when every
// write succeeded.
bool ProfileWriteBatch(const std::vector<ProfileWrite>& writes, const char* path);

}  // namespace velmor::platform
