// ini.cpp: CIni over the platform's profile functions, with buffers that grow as needed.
#include "config/ini.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bounded_copy.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace velmor::config {
namespace {

// The next buffer size: doubled, so a long value is read in a few calls rather than one per
// 512 bytes. Every size reads the same value once it is big enough, so only the number of
// calls differs from growing by one step at a time.
unsigned Grown(unsigned size) { return size <= UINT_MAX / 2 ? size * 2 : UINT_MAX - 1; }
constexpr std::size_t kNumberBufferSize = 65;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// text without the blanks at both of its ends.
std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// Windows' profile functions misbehave on longer arguments (a read returns garbage or crashes,
// a write crashes or stores nothing), so such a name is treated as absent before it gets there.
constexpr std::size_t kMaxProfileArgument = 32766;

bool FitsProfile(const char* text) {
  return text == nullptr ||
         common::BoundedLength(text, kMaxProfileArgument + 1) <= kMaxProfileArgument;
}

// Entry parsing state shared by the count and fill passes over an entry list.
struct NameWalk {
  char* out = nullptr;
  unsigned space_left = 0;
  unsigned total = 0;
};

// The key name of a section entry ("key=value"): the text before its first "=", blanks
// trimmed; "" for an entry without one, or with nothing before it.
std::string EntryName(const char* entry) {
  std::size_t length = std::strlen(entry);
  std::size_t equals = std::string::npos;
  for (std::size_t pos = 0; pos < length;) {
    const unsigned char c = static_cast<unsigned char>(entry[pos]);
    if (c == '=') {
      equals = pos;
      break;
    }
    // An ASCII byte is a character of its own in every code page.
    pos += c < 0x80 ? 1 : platform::CharLength(entry + pos, length - pos);
  }
  if (equals == std::string::npos || equals == 0) return std::string();
  return std::string(TrimmedBlanks(std::string_view(entry, equals)));
}

bool VisitEntry(const char* entry, void* state) {
  auto* walk = static_cast<NameWalk*>(state);
  const std::string name = EntryName(entry);
  const std::size_t name_length = name.size();
  if (name_length == 0) return true;
  if (walk->out == nullptr) {
    walk->total += static_cast<unsigned>(name_length + 1);
    return true;
  }
  if (walk->space_left <= 1) return true;
  std::size_t n = std::min<std::size_t>(name_length, walk->space_left - 1);
  common::BoundedCopy(walk->out, name.data(), name_length, n);
  walk->out[n] = '\0';
  walk->out += n + 1;
  walk->space_left -= static_cast<unsigned>(n + 1);
  walk->total += static_cast<unsigned>(n + 1);
  return true;
}

bool AppendEntryName(const char* entry, void* state) {
  std::string name = EntryName(entry);
  if (!name.empty()) static_cast<std::vector<std::string>*>(state)->push_back(std::move(name));
  return true;
}
}  // namespace

CIni::CIni(const char* path) {
  if (path != nullptr) path_ = path;
}

std::vector<char> CIni::ReadString(const char* section, const char* key,
                                   const char* default_value) const {
  const char* fallback = default_value == nullptr ? "" : default_value;
  if (section == nullptr || key == nullptr || !FitsProfile(section) || !FitsProfile(key) ||
      !FitsProfile(fallback)) {
    return std::vector<char>(fallback, fallback + std::strlen(fallback) + 1);
  }
  unsigned size = kBufferStep;
  std::vector<char> buffer(size + 1, '\0');
  unsigned got = platform::ProfileGetString(section, key, fallback, buffer.data(), size, path());
  // A value in quotes whose inner text needs exactly size bytes comes back one byte shorter
  // than a cut (size - 2), so that result grows the buffer too; otherwise it would load cut.
  while (got + 2 >= size && size < UINT_MAX - 1) {
    size = Grown(size);
    buffer.assign(size + 1, '\0');
    got = platform::ProfileGetString(section, key, fallback, buffer.data(), size, path());
  }
  return buffer;
}

// Nearly every value fits the first buffer, so that first read goes into one on the stack, the
// same size and as zeroed as ReadString's; only a value that needs more goes through ReadString.
bool CIni::ReadShort(const char* section, const char* key, const char* default_value,
                     char (&buffer)[kBufferStep + 1]) const {
  const char* fallback = default_value == nullptr ? "" : default_value;
  if (section == nullptr || key == nullptr || !FitsProfile(section) || !FitsProfile(key) ||
      !FitsProfile(fallback)) {
    return false;
  }
  unsigned got = platform::ProfileGetString(section, key, fallback, buffer, kBufferStep, path());
  return got + 2 < kBufferStep;
}

std::string CIni::GetString(const char* section, const char* key, const char* default_value) const {
  char buffer[kBufferStep + 1] = {};
  if (ReadShort(section, key, default_value, buffer)) return std::string(buffer);
  return std::string(ReadString(section, key, default_value).data());
}

std::uint32_t CIni::GetUInt(const char* section, const char* key,
                            std::uint32_t default_value) const {
  char buffer[kBufferStep + 1] = {};
  std::vector<char> text;
  const char* read = buffer;
  if (!ReadShort(section, key, nullptr, buffer)) {
    text = ReadString(section, key, nullptr);
    read = text.data();
  }
  return StoredUInt(read, default_value);
}

std::vector<std::string> CIni::GetStrings(const char* section,
                                          const std::vector<const char*>& keys) const {
  std::vector<std::string> values;
  GetStrings(section, keys, &values);
  return values;
}

void CIni::GetStrings(const char* section, const std::vector<const char*>& keys,
                      std::vector<std::string>* values) const {
  bool fits = section != nullptr && FitsProfile(section);
  for (const char* key : keys) fits = fits && key != nullptr && FitsProfile(key);
  if (fits && platform::ProfileGetValues(section, keys, path(), values)) return;
  values->clear();
  for (const char* key : keys) values->push_back(GetString(section, key, ""));
}

std::uint32_t StoredUInt(const char* text, std::uint32_t default_value) {
  char number[kNumberBufferSize] = {};
  common::BoundedCopy(number, text, kNumberBufferSize - 1);
  if (number[0] == '\0') return default_value;
  return ParseUInt(number);
}

int CIni::WriteUInt(const char* section, const char* key, std::uint32_t value) const {
  if (section == nullptr || key == nullptr || !FitsProfile(section) || !FitsProfile(key)) return 0;
  std::string text = std::to_string(value);
  return platform::ProfileWriteString(section, key, text.c_str(), path()) ? 1 : 0;
}

unsigned CIni::ReadSection(char* buffer, const char* section, unsigned size) const {
  if (buffer != nullptr) buffer[0] = '\0';
  if (section == nullptr) return 0;
  if (!FitsProfile(section)) return buffer != nullptr ? 0 : 2;
  if (buffer != nullptr) return platform::ProfileGetSection(section, buffer, size, path());
  if (std::optional<std::size_t> length = platform::ProfileSectionLength(section, path())) {
    // What the measure below ends with: the list's bytes and two NULs.
    if (*length < UINT_MAX - 4) return static_cast<unsigned>(*length + 2);
  }
  unsigned n = kBufferStep;
  std::vector<char> scratch(n + 1, '\0');
  unsigned got = platform::ProfileGetSection(section, scratch.data(), n, path());
  while (got + 2 >= n && n < UINT_MAX - 1) {
    n = Grown(n);
    scratch.assign(n + 1, '\0');
    got = platform::ProfileGetSection(section, scratch.data(), n, path());
  }
  return got + 2;
}

unsigned CIni::CopyKeyNames(const char* section, char* buffer, unsigned capacity) const {
  if (buffer != nullptr) buffer[0] = '\0';
  if (section == nullptr) return 0;
  unsigned measured = ReadSection(nullptr, section, 0);
  std::vector<char> entries(measured + 1, '\0');
  ReadSection(entries.data(), section, measured);
  NameWalk walk;
  walk.out = buffer;
  walk.space_left = capacity;
  ForEachMultiString(entries.data(), VisitEntry, &walk);
  if (buffer != nullptr) buffer[walk.total] = '\0';
  return walk.total;
}

void CIni::GetKeyNames(const char* section, std::vector<std::string>* names) const {
  if (names == nullptr) return;
  names->clear();
  if (section == nullptr) return;
  // The measure and the read see one state of the file, so a change in between cannot cut a
  // name; the names are those CopyKeyNames gives, each whole.
  platform::ProfileReadScope scope(path());
  unsigned measured = ReadSection(nullptr, section, 0);
  std::vector<char> entries(measured + 1, '\0');
  ReadSection(entries.data(), section, measured);
  // Room for a name per entry: a section may list thousands.
  names->reserve(static_cast<std::size_t>(std::count(entries.begin(), entries.end(), '\0')));
  ForEachMultiString(entries.data(), AppendEntryName, names);
}

bool CIni::WriteBatch(const std::vector<platform::ProfileWrite>& writes) const {
  for (const platform::ProfileWrite& write : writes) {
    if (!FitsProfile(write.section.c_str()) || (write.key && !FitsProfile(write.key->c_str())) ||
        (write.value && !FitsProfile(write.value->c_str()))) {
      return false;
    }
  }
  return platform::ProfileWriteBatch(writes, path());
}

bool ForEachMultiString(const char* list, bool (*visit)(const char* text, void* state),
                        void* state) {
  if (list == nullptr || visit == nullptr) return false;
  for (const char* item = list; *item != '\0'; item += std::strlen(item) + 1) {
    if (!visit(item, state)) return false;
  }
  return true;
}

bool TrimBlanks(char* text) {
  if (text == nullptr) return false;
  const std::string_view whole(text);
  const std::string_view trimmed = TrimmedBlanks(whole);
  if (trimmed.size() == whole.size()) return false;
  std::memmove(text, trimmed.data(), trimmed.size());
  text[trimmed.size()] = '\0';
  return true;
}

std::uint32_t ParseUInt(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0' && std::isspace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      value = 0xFFFFFFFFull;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  std::uint32_t result = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

std::string FormatName(const char* format, const std::string& argument) {
  std::string out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += argument;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string FormatName(const char* format, unsigned number) {
  std::string out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      out += std::to_string(number);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace velmor::config
