// profile.h: the private-profile (INI file) functions, as the configuration store uses them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::platform {

// Stores the value of key in section, or default_value when either is missing, cut to
// size - 1 bytes and NUL-terminated; returns the bytes stored without the NUL (size - 1 when
// cut). The Windows side is GetPrivateProfileStringA; the Linux store matches it.
unsigned ProfileGetString(const char* section, const char* key, const char* default_value,
                          char* buffer, unsigned size, const char* path);

// The bytes ProfileGetSection needs for the section's whole list, the final NUL left out, so
// that one read with size + 2 gets it all. Linux: from the store. Windows: nothing; the caller
// grows its buffer until the list fits.
std::optional<std::size_t> ProfileSectionLength(const char* section, const char* path);

// The values of keys in section, each whole, as ProfileGetString with the default "" gives them
// with a buffer large enough, found with one look at the file and one lookup of the section: a
// record's keys read at once. They go into *values, one per key, whose strings keep their room
// for the next record. Linux: from the store, true. Windows: false and nothing stored; the caller
// reads each key with ProfileGetString.
bool ProfileGetValues(const char* section, const std::vector<const char*>& keys, const char* path,
                      std::vector<std::string>* values);

// Stores the section's entry list ("key=value\0...\0\0"); returns the bytes stored without the
// final NUL, size - 2 when the buffer was too small. A missing section or file gives 0.
unsigned ProfileGetSection(const char* section, char* buffer, unsigned size, const char* path);

// Sets key in section to value, creating file, section and key as needed. value NULL deletes
// the key; key NULL deletes the whole section. Returns true on success.
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* path);

// Whether the profile functions take a and b for the same section name: ASCII letters compared
// without case, every other character as it is (Linux' store; on Windows the characters of the
// ANSI code page, as its functions compare them under Wine).
bool ProfileNamesEqual(std::string_view a, std::string_view b);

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

// What a read scope keeps of its file, for a reader that knows every section and key it will
// read: the sections whose names section accepts (the part above the first header always), and
// of those the entries whose keys key accepts, given the section's name (unset: every entry).
// Names and keys come as the file spells them; compare them as the profile functions do (ASCII
// letters without case).
struct ProfileReadFilter {
  std::function<bool(std::string_view section)> section;
  std::function<bool(std::string_view section, std::string_view key)> key;
};

// Opened around a stretch of reads of one file by one thread, so that they are answered as of
// one moment. On Linux the file is checked once, at the first read inside the scope, and every
// read after it on the same path is served from that copy without looking at the file again;
// a write made by this thread (or the flush form) inside the scope drops the copy, so a later
// read in it sees the write. Changes by other threads or programs show from the next scope or
// call on. Scopes nest: the outermost one of a path decides. On Windows it does nothing and
// every read is Windows' own call, as before.
class ProfileReadScope {
 public:
  explicit ProfileReadScope(const char* path);
  // The same, keeping only what filter accepts: on Linux the file is then parsed into those
  // sections and keys alone, so a large file costs a fraction of its whole parse, and a read
  // of anything else inside the scope finds nothing. On Windows every read is Windows' own
  // call, as without a filter.
  ProfileReadScope(const char* path, ProfileReadFilter filter);
  ~ProfileReadScope();
  ProfileReadScope(const ProfileReadScope&) = delete;
  ProfileReadScope& operator=(const ProfileReadScope&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmor::platform
