// ini.h: CIni, access to one INI file by its path, and the helpers it is built on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.h"

namespace velmor::config {

// Reads values as text or unsigned numbers and lists key names of sections. Every operation
// is a complete call of the platform's profile functions on the file: a value written is seen
// by the next read.
class CIni {
 public:
  explicit CIni(const char* path);
  explicit CIni(const std::string& path) : CIni(path.c_str()) {}
  virtual ~CIni() = default;

  // The value of key in section, or default_value (NULL: "") when missing or when section or
  // key is NULL.
  std::string GetString(const char* section, const char* key, const char* default_value) const;
  std::uint32_t GetUInt(const char* section, const char* key, std::uint32_t default_value) const;
  // GetString(section, key, "") of each key, read at once where the platform can.
  std::vector<std::string> GetStrings(const char* section,
                                      const std::vector<const char*>& keys) const;
  // The same into *values, whose strings keep their room: many records read in a row.
  void GetStrings(const char* section, const std::vector<const char*>& keys,
                  std::vector<std::string>* values) const;
  // Writes value as "%u"; nonzero when stored, 0 when it failed or section or key is NULL.
  int WriteUInt(const char* section, const char* key, std::uint32_t value) const;
  // names receives the key names of section in file order; nothing happens without names.
  void GetKeyNames(const char* section, std::vector<std::string>* names) const;

  // Applies the writes together (on Linux in one atomic rewrite); nothing is written when a
  // name or value is longer than the profile functions take.
  bool WriteBatch(const std::vector<platform::ProfileWrite>& writes) const;

  // The underlying steps, public for tests.
  std::vector<char> ReadString(const char* section, const char* key,
                               const char* default_value) const;
  unsigned ReadSection(char* buffer, const char* section, unsigned size) const;
  unsigned CopyKeyNames(const char* section, char* buffer, unsigned capacity) const;

  const char* path() const { return path_ ? path_->c_str() : nullptr; }

 private:
  static constexpr unsigned kBufferStep = 512;
  // The first read of a value into buffer; false when it is not complete there (or not read).
  bool ReadShort(const char* section, const char* key, const char* default_value,
                 char (&buffer)[kBufferStep + 1]) const;

  std::optional<std::string> path_;
};

// Calls visit for each string of a NUL-separated list up to the first empty string; false when
// a visit returned false or list or visit is missing.
bool ForEachMultiString(const char* list, bool (*visit)(const char* text, void* state),
                        void* state);

// Removes blanks (space, tab, CR, LF) at both ends of text in place; true when it removed any.
bool TrimBlanks(char* text);

// Converts text as an unsigned 32-bit decimal: leading white space, one sign, digits up to the
// first other character; saturates at 4294967295; a minus negates modulo 2^32.
std::uint32_t ParseUInt(const char* text);

// A number as GetUInt reads it from the stored text: its first 64 bytes through ParseUInt, or
// default_value when the text is empty.
std::uint32_t StoredUInt(const char* text, std::uint32_t default_value);

// A name formed from a format of this library's own (one "%s" or one "%d") and its argument.
std::string FormatName(const char* format, const std::string& argument);
std::string FormatName(const char* format, unsigned number);

}  // namespace velmor::config
