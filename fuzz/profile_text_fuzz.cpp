// profile_text_fuzz.cpp: any bytes as a profile file: reads never write past their buffers; a
// write followed by a read gives back what was written; and the written file parses again to
// the same entries, and writes again to the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/profile_ini.h"

namespace ini = velmor::platform::ini;

namespace {

std::string WithoutMarkBytes(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) {
                              const unsigned char byte = static_cast<unsigned char>(c);
                              return byte == 0xEF || byte == 0xFE || byte == 0xFF;
                            }),
             text.end());
  return text;
}

// The profile functions take C texts: a NUL ends each argument. The bytes that begin a
// byte-order mark are taken out too: a rewrite that brought them to the start of the file
// would make it another encoding (as on Windows), which says nothing about the parser.
std::string CText(std::string text) {
  text = text.substr(0, text.find('\0'));
  return WithoutMarkBytes(text);
}

// Bytes in C escapes, for the report of a finding.
std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F && c != '\\' ? "%c" : "\\x%02X",
                  c);
    shown += escaped;
  }
  return shown;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "profile text: %s\n", what.c_str());
  std::abort();
}

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool Trimmed(const std::string& text) { return ini::Trim(text) == text; }

bool Ascii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Texts that the format stores and gives back as they are (the read trims values and strips
// one pair of outer quotes; names are looked up trimmed).
bool RoundTrips(const ini::Document& doc, const std::string& section, const std::string& key,
                const std::string& value) {
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) {
    return false;
  }
  if (!Trimmed(section) || section.find(']') != std::string::npos) return false;
  if (key.empty() || !Trimmed(key) || key.find('=') != std::string::npos || key[0] == '[') {
    return false;
  }
  if (!Trimmed(value)) return false;
  // At the top of a file, a key that begins like a byte-order mark is read back as one.
  for (const char* mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    if (key.rfind(mark, 0) == 0) return false;
  }
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    return false;
  }
  // UTF-16 files hold text: only what converts both ways comes back byte for byte.
  const bool utf16 =
      doc.encoding() == ini::Encoding::kUtf16Le || doc.encoding() == ini::Encoding::kUtf16Be;
  return !utf16 || (Ascii(section) && Ascii(key) && Ascii(value));
}

std::string Read(const ini::Document& doc, const std::string& section, const std::string& key) {
  std::vector<char> buffer(section.size() + key.size() + 70000);
  const unsigned got = ini::GetString(doc, section.c_str(), key.c_str(), "\x01missing",
                                      buffer.data(), static_cast<unsigned>(buffer.size()));
  return std::string(buffer.data(), got);
}

// Every section and entry, for comparing two documents.
std::string Entries(const ini::Document& doc) {
  std::string text;
  for (std::size_t i = 0; i < doc.section_count(); ++i) {
    const ini::Section& section = doc.section(i);
    text += "[" + section.name + "]\n";
    for (const ini::Entry& entry : section.entries()) {
      text += entry.key + (entry.has_value ? "=" + entry.value : std::string()) + "\n";
    }
  }
  return text;
}

// A read of any kind into a buffer of exactly size bytes: AddressSanitizer stops any write
// past it.
void ReadInto(const ini::Document& doc, int kind, const std::string& section,
              const std::string& key, unsigned size) {
  std::vector<char> buffer(size);
  char* data = size == 0 ? nullptr : buffer.data();
  unsigned got = 0;
  switch (kind) {
    case 0:
      got = ini::GetString(doc, section.c_str(), key.c_str(), "def", data, size);
      break;
    case 1:
      got = ini::GetString(doc, section.c_str(), nullptr, "def", data, size);
      break;
    case 2:
      got = ini::GetString(doc, nullptr, nullptr, nullptr, data, size);
      break;
    default:
      got = ini::GetSection(doc, section.c_str(), data, size);
      break;
  }
  if (got > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // A mark only where one is meant: as the first bytes of the file.
  std::string file = input.ConsumeRandomLengthString(4096);
  std::size_t mark = 0;
  if (file.rfind("\xEF\xBB\xBF", 0) == 0) mark = 3;
  if (file.rfind("\xFF\xFE", 0) == 0 || file.rfind("\xFE\xFF", 0) == 0) mark = 2;
  file = file.substr(0, mark) + WithoutMarkBytes(file.substr(mark));
  ini::Document doc = ini::Document::FromBytes(file);
  for (int op = 0; op < 8 && input.remaining_bytes() > 0; ++op) {
    const int kind = input.ConsumeIntegralInRange(0, 6);
    const std::string section = CText(input.ConsumeRandomLengthString(24));
    const std::string key = CText(input.ConsumeRandomLengthString(24));
    if (kind <= 3) {
      ReadInto(doc, kind, section, key, input.ConsumeIntegralInRange<unsigned>(0, 600));
      continue;
    }
    ini::EditResult result;
    std::string value;
    if (kind == 4) {
      value = CText(input.ConsumeRandomLengthString(64));
      result = doc.SetValue(section, key, value);
    } else if (kind == 5) {
      result = doc.DeleteKey(section, key);
    } else {
      result = doc.DeleteSection(section);
    }
    doc.Normalise(result);
    if (kind == 4 && RoundTrips(doc, section, key, value)) {
      const std::string read = Read(doc, section, key);
      if (read != value) {
        Fail("[" + Shown(section) + "] " + Shown(key) + "=" + Shown(value) + " reads back as " +
             Shown(read) + " from\n" + Shown(doc.ToBytes()));
      }
      // Read from the written file, unless its first bytes now read as a byte-order mark.
      const ini::Document reread = ini::Document::FromBytes(doc.ToBytes());
      if (reread.encoding() == doc.encoding() && Read(reread, section, key) != value) {
        Fail("[" + Shown(section) + "] " + Shown(key) + "=" + Shown(value) +
             " reads back otherwise from the written file\n" + Shown(doc.ToBytes()));
      }
    }
  }
  // Written once, the file may still hold what a rewrite changes (a line that a NUL left
  // empty, a later "[]"), as on Windows; written twice, it holds entries that parse and write
  // again to the same entries and bytes.
  const ini::Document once = ini::Document::FromBytes(doc.ToBytes());
  const std::string twice = once.ToBytes();
  const ini::Document again = ini::Document::FromBytes(twice);
  // Unless the rewrite put bytes at the very start that read as a byte-order mark.
  if (once.encoding() != doc.encoding() || again.encoding() != once.encoding()) return 0;
  if (Entries(again) != Entries(once)) {
    Fail("written again, the entries change:\n" + Shown(Entries(once)) + "\n" +
         Shown(Entries(again)));
  }
  if (again.ToBytes() != twice) Fail("written again, the bytes change:\n" + Shown(twice));
  return 0;
}
