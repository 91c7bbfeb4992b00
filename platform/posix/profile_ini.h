// profile_ini.h: the private-profile text format alone, no file access, so a corpus can test it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/folded_name_table.h"
#include "platform/profile.h"

namespace velmor::platform::ini {

// How the file's bytes map to the text the callers see. Without a byte-order mark the bytes are
// the text; a UTF-8 mark is kept and skipped; UTF-16 files are read and written as UTF-8 text.
enum class Encoding { kBytes, kUtf8Bom, kUtf16Le, kUtf16Be };

// One line of a section: "key=value", or a bare line (has_value false, the line in key).
struct Entry {
  std::string key;
  std::string value;
  bool has_value = false;
};

// The first entry of each key of a large section, keys compared without case. It is built on
// the first lookup, by whichever thread makes it, and points into the section's keys: every
// change of the section drops it, and a copy of the section starts without one.
class KeyIndex {
 public:
  KeyIndex() = default;
  KeyIndex(const KeyIndex&) {}
  KeyIndex& operator=(const KeyIndex&) {
    Reset();
    return *this;
  }
  ~KeyIndex() = default;

  // The first of entries whose key equals key without case; kNotFound when there is none.
  std::size_t Find(const std::vector<Entry>& entries, std::string_view key) const;
  // The same, trying the entry after before first (kNotFound: none).
  std::size_t FindAfter(const std::vector<Entry>& entries, std::string_view key,
                        std::size_t before) const;
  // Only by the section's one owner, as it changes the entries.
  void Reset() {
    ready_.store(nullptr, std::memory_order_relaxed);
    owned_.reset();
  }

  static constexpr std::size_t kNotFound = FoldedNameTable::kNotFound;

 private:
  using Map = FoldedNameTable;  // of positions in the entries
  const Map& Built(const std::vector<Entry>& entries) const;
  static auto KeyAt(const std::vector<Entry>& entries) {
    return [&entries](std::size_t i) { return std::string_view(entries[i].key); };
  }
  mutable std::unique_ptr<const Map> owned_;        // set once, under a lock
  mutable std::atomic<const Map*> ready_{nullptr};  // owned_ once it is set
};

// What the sections of one parse read their lines from: the text, and the filter it was parsed
// with.
struct LineSource {
  std::shared_ptr<const std::string> holder;  // keeps text alive
  std::string_view text;
  ProfileReadFilter filter;
  bool filtered = false;
  bool has_nul = false;  // somewhere in text
};

// A header and the lines below it. Section 0 is the part above the first header; it has no
// name, and neither has a later "[]", which is therefore written without a header line.
// A parse only finds the headers: a section's lines become entries at the first look at them,
// by whichever thread makes it, and stay so for the section's life.
class Section {
 public:
  Section();
  Section(std::string name, std::shared_ptr<const LineSource> source, std::string_view lines);
  // The copy owns its entries (the other's, parsed if need be), and has no key index.
  Section(const Section& other);
  Section& operator=(const Section&) = delete;
  ~Section() = default;

  std::string name;
  KeyIndex keys;  // of entries(), for a large section

  const std::vector<Entry>& entries() const;
  // For an edit: the section is its document's alone.
  std::vector<Entry>& mutable_entries();
  // The section's lines at the first look of a read that does without entries, while they are
  // not parsed yet (*lines set; source() tells the filter); else false, and the caller parses
  // them: a section read again is read faster from its entries.
  bool FirstLookAtLines(std::string_view* lines) const;
  const LineSource* source() const { return source_.get(); }

 private:
  mutable std::unique_ptr<std::vector<Entry>> owned_;              // set once, under a lock
  mutable std::atomic<const std::vector<Entry>*> ready_{nullptr};  // owned_ once it is set
  mutable std::atomic<bool> looked_at_lines_{false};
  std::shared_ptr<const LineSource> source_;
  std::string_view lines_;
};

// The parts of one line of a section: false for a blank line, which makes no entry.
struct LineParts {
  std::string_view key;
  std::string_view value;
  bool has_value = false;
};
// may_have_nul false: the text is known to hold no NUL, which spares a look for one.
bool SplitLine(std::string_view line, LineParts* parts, bool may_have_nul = true);

// What an edit did, so that Normalise can bring the document to the form that parsing its
// written text again would give (on Windows the next call reads the file afresh).
struct EditResult {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  bool changed = false;
  // The written text may read back with another shape (line breaks, "=" or "[" in names...).
  bool reparse = false;
  std::size_t section = kNone;  // the section edited
  std::size_t entry = kNone;    // the entry set in it
  bool new_section = false;     // the section was created by the edit
  bool removed_entry = false;   // an entry was removed from the section
};

class Document {
 public:
  // An empty document standing for a file that does not exist.
  Document();

  // Reads a file's bytes: detects a byte-order mark, then parses. With a filter only the
  // sections and entries it accepts are kept: such a document answers reads of those alone and
  // is never written.
  static Document FromBytes(std::string_view bytes, const ProfileReadFilter* filter = nullptr);
  // The same without a copy of the bytes: the document keeps them.
  static Document FromBytes(std::shared_ptr<const std::string> bytes,
                            const ProfileReadFilter* filter = nullptr);

  // The file's bytes: text with CRLF line ends, no blank lines, encoded as read.
  std::string ToBytes() const;
  std::string ToText() const;

  bool exists() const { return exists_; }
  void set_exists(bool exists) { exists_ = exists; }
  Encoding encoding() const { return encoding_; }
  std::size_t section_count() const { return sections_.size(); }
  const Section& section(std::size_t index) const { return *sections_[index]; }

  // First section whose name equals name, ASCII letters compared without case; "" is section
  // 0. kNone when there is none.
  std::size_t FindSection(std::string_view name) const;
  // The same, trying the section after the one found before first: reads that go through the
  // sections in file order find each without a lookup.
  std::size_t FindSectionAfter(std::string_view name, std::size_t before) const;
  // First entry of the section (bare lines included) whose key equals key, without case.
  const Entry* FindEntry(std::size_t section, std::string_view key) const;
  std::size_t FindEntryIndex(std::size_t section, std::string_view key) const;
  // The same, trying the entry after before first: keys read in file order.
  std::size_t FindEntryIndexAfter(std::size_t section, std::string_view key,
                                  std::size_t before) const;

  // The edits of the write functions. Section and key arguments are looked up as stated for
  // each; new names and values are stored with leading blanks removed, trailing blanks kept.
  // SetValue looks section and key up trimmed.
  EditResult SetValue(std::string_view section, std::string_view key, std::string_view value);
  // The deletes look section and key up exactly as given.
  EditResult DeleteKey(std::string_view section, std::string_view key);
  EditResult DeleteSection(std::string_view section);
  // Empties the section found exactly as given, then sets each pair as SetValue does, one
  // after another on the same copy (no normalising in between).
  EditResult ReplaceSection(std::string_view section,
                            const std::vector<std::pair<std::string, std::string>>& entries);

  // After an edit: the document as a fresh parse of ToBytes() would give it.
  void Normalise(const EditResult& result);

 private:
  // Of positions in sections_ (section 0 and other empty names are not listed).
  using Index = FoldedNameTable;

  Section& MutableSection(std::size_t index);
  // The name of a section by its position, as the index reads it.
  auto NameAt() const {
    return [this](std::size_t i) { return std::string_view(sections_[i]->name); };
  }
  std::size_t AddSection(std::string name);
  std::size_t AddSection(std::shared_ptr<Section> section);
  void RebuildIndex();
  void DropEmptyNameRuns(std::size_t section);
  // Parses text (already decoded, kept alive by holder) with the given encoding remembered for
  // writing.
  static Document Parse(std::shared_ptr<const std::string> holder, std::string_view text,
                        Encoding encoding, const ProfileReadFilter* filter);

  // Copies of a document share its sections and index; an edit copies a section before it
  // changes it, so a write's working copy of a large file costs little.
  std::vector<std::shared_ptr<Section>> sections_;
  // The first section of each name.
  std::shared_ptr<Index> index_;
  Encoding encoding_ = Encoding::kBytes;
  bool exists_ = false;
  // The parse met something a rewrite changes (a NUL anywhere, a later "[]"), so an edit is
  // followed by a full parse of the written text.
  bool reshapes_on_rewrite_ = false;
};

// The blanks trimmed from names and values: space, tab, LF, VT, FF, CR and Ctrl-Z.
// Inline: a parse calls them for every line.
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}
inline std::string_view TrimLeading(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}
inline std::string_view Trim(std::string_view text) {
  text = TrimLeading(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The last section name a run of reads of one document looked up, and what it found, so that
// reads of one section in a row look it up once. It belongs to that one document: whoever
// keeps it drops it with the document.
struct SectionMemo {
  std::string name;
  std::size_t index = EditResult::kNone;
  bool valid = false;
};

// The read functions on a parsed document; a missing file is an empty document. They follow
// Windows' buffer rules exactly, except that nothing is ever written past size.
// section NULL lists section names; key NULL lists the section's key names. memo, when given,
// is the document's own.
unsigned GetString(const Document& doc, const char* section, const char* key,
                   const char* default_value, char* buffer, unsigned size,
                   SectionMemo* memo = nullptr);
unsigned GetSection(const Document& doc, const char* section, char* buffer, unsigned size,
                    SectionMemo* memo = nullptr);
// The bytes of the section's entry list ("key=value\0" each) without the final NUL: what
// GetSection stores with a buffer large enough; 0 for a missing section.
std::size_t SectionListLength(const Document& doc, const char* section,
                              SectionMemo* memo = nullptr);
// What GetString of each key (section and keys not NULL, default "") stores with a buffer large
// enough for it: the value of the key without its outer quotes, "" when it is missing. They go
// into *values, one per key, whose strings keep their room.
void WholeValues(const Document& doc, const char* section, const std::vector<const char*>& keys,
                 std::vector<std::string>* values, SectionMemo* memo = nullptr);

}  // namespace velmor::platform::ini
