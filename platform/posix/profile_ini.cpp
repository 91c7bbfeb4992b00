// profile_ini.cpp: private-profile text parsed, looked up, edited and written as Windows does.
#include "platform/posix/profile_ini.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/posix/utf16.h"

namespace velmor::platform::ini {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// A NUL ends the text of a name or value, though the line goes on past it.
std::string_view CutAtNul(std::string_view text) {
  std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::size_t FindSectionWith(const Document& doc, std::string_view name, SectionMemo* memo) {
  if (memo == nullptr) return doc.FindSection(name);
  if (memo->valid && memo->name == name) return memo->index;
  memo->index = doc.FindSection(name);
  memo->name.assign(name);
  memo->valid = true;
  return memo->index;
}

// The default string of a value read: trailing spaces (spaces only) go, but never the first
// character. Key lists take the default without this step.
std::string_view TrimDefault(std::string_view text) {
  while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// One pair of equal outer quotes is removed from what get returns.
std::string_view StripQuotes(std::string_view text, bool* quoted) {
  *quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
            text.back() == text.front();
  return *quoted ? text.substr(1, text.size() - 2) : text;
}

// The copy rule of get: cut to size - 1 bytes; a quoted text that would exactly fill the buffer
// loses one byte more, as Windows' copy does. size >= 1.
unsigned CopyText(std::string_view text, bool quoted, char* buffer, unsigned size) {
  std::size_t count = std::min<std::size_t>(text.size(), size - 1);
  if (quoted && !text.empty() && size == text.size() + 1) count = text.size() - 1;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<unsigned>(count);
}

// A NUL-separated list: whole (with its final NUL) only when size >= length + 2; otherwise the
// first size - 2 bytes and one NUL. An empty list is one NUL. size >= 1.
unsigned CopyList(const std::string& list, char* buffer, unsigned size) {
  if (list.empty() || size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t count = size >= list.size() + 2 ? list.size() : size - 2;
  std::memcpy(buffer, list.data(), count);
  buffer[count] = '\0';
  return static_cast<unsigned>(count);
}

// The text a read of key in section gives before it is copied: the key's value, or the
// default, without one pair of outer quotes (*quoted tells).
std::string_view KeyValueIn(const Document& doc, std::size_t section, const char* key,
                            std::string_view fallback, bool* quoted) {
  const Entry* entry = doc.FindEntry(section, Trim(key));
  std::string_view text =
      entry != nullptr && entry->has_value ? std::string_view(entry->value) : TrimDefault(fallback);
  return StripQuotes(text, quoted);
}

std::string_view KeyValue(const Document& doc, const char* section, const char* key,
                          std::string_view fallback, SectionMemo* memo, bool* quoted) {
  return KeyValueIn(doc, FindSectionWith(doc, Trim(section), memo), key, fallback, quoted);
}

// Whether a section's entry list holds the entry: not a comment, and not an empty bare line.
bool ListedInSection(const Entry& entry) {
  if (!entry.key.empty() && entry.key.front() == ';') return false;
  return entry.has_value || !entry.key.empty();
}

// Below this many entries a section's keys are searched one by one: building an index costs
// more than the few lookups a record's read makes.
constexpr std::size_t kIndexedEntries = 32;
// Up to this many keys of a section not parsed yet are read in one pass over its lines, with no
// entries made; more are looked up in its parsed entries.
constexpr std::size_t kScannedKeysMost = 32;

// Calls line(text) for each line of text: any CR or LF ends a line, and the empty lines between
// CR and LF come as empty texts. The next CR and the next LF are each looked for once and reused
// until a line passes them.
template <typename Line>
void ForEachLine(std::string_view text, Line&& line) {
  const char* begin = text.data();
  const char* const stop = begin + text.size();
  const char* cr = nullptr;
  const char* lf = nullptr;
  auto next = [stop](const char* from, char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(stop - from));
    return found == nullptr ? stop : static_cast<const char*>(found);
  };
  while (begin < stop) {
    if (cr == nullptr || cr < begin) cr = next(begin, '\r');
    if (lf == nullptr || lf < begin) lf = next(begin, '\n');
    const char* end = std::min(cr, lf);
    if (!line(std::string_view(begin, static_cast<std::size_t>(end - begin)))) return;
    begin = end + 1;
  }
}

// The blanks that may stand before a header's "[" on its line (line breaks end the line).
bool IsBlankInLine(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

// The entries of a section's lines, as the parse of the whole file makes them.
std::vector<Entry> ParseEntries(const std::string& name, const LineSource* source,
                                std::string_view lines) {
  std::vector<Entry> entries;
  const ProfileReadFilter* filter =
      source != nullptr && source->filtered && source->filter.key ? &source->filter : nullptr;
  const bool may_have_nul = source == nullptr || source->has_nul;
  // Room for a line's entry each: a count of line feeds (or of returns when there are none).
  std::size_t breaks = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  if (breaks == 0) breaks = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\r'));
  entries.reserve(breaks + 1);
  LineParts parts;
  ForEachLine(lines, [&](std::string_view line) {
    if (!SplitLine(line, &parts, may_have_nul)) return true;
    if (filter != nullptr && !filter->key(name, parts.key)) return true;
    // An empty name directly after another empty name in the same section is dropped.
    if (parts.key.empty() && !entries.empty() && entries.back().key.empty()) return true;
    entries.push_back(Entry{std::string(parts.key), std::string(parts.value), parts.has_value});
    return true;
  });
  return entries;
}

}  // namespace

std::size_t KeyIndex::Find(const std::vector<Entry>& entries, std::string_view key) const {
  auto key_at = [&entries](std::size_t i) { return std::string_view(entries[i].key); };
  const Map* map = ready_.load(std::memory_order_acquire);
  if (map == nullptr) {
    // Built once, by the first thread to get here; the others wait for it.
    static std::mutex building;
    std::lock_guard<std::mutex> lock(building);
    map = ready_.load(std::memory_order_relaxed);
    if (map == nullptr) {
      auto built = std::make_unique<Map>();
      built->Reserve(entries.size());
      // The first entry of a key stays.
      for (std::size_t i = 0; i < entries.size(); ++i) built->Insert(i, key_at);
      owned_ = std::move(built);
      map = owned_.get();
      ready_.store(map, std::memory_order_release);
    }
  }
  return map->Find(key, key_at);
}

bool SplitLine(std::string_view line, LineParts* parts, bool may_have_nul) {
  std::string_view text = Trim(line);
  if (text.empty()) return false;
  const bool has_nul = may_have_nul && std::memchr(text.data(), '\0', text.size()) != nullptr;
  auto cut = [has_nul](std::string_view part) { return has_nul ? CutAtNul(part) : part; };
  std::string_view key = text;
  std::string_view value;
  const void* equals = std::memchr(text.data(), '=', text.size());
  if (equals != nullptr) {
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(equals) - text.data());
    key = Trim(text.substr(0, at));
    value = cut(Trim(text.substr(at + 1)));
  }
  parts->key = cut(key);
  parts->value = value;
  parts->has_value = equals != nullptr;
  return true;
}

Section::Section() : owned_(std::make_unique<std::vector<Entry>>()), ready_(owned_.get()) {}

Section::Section(std::string section_name, std::shared_ptr<const LineSource> source,
                 std::string_view lines)
    : name(std::move(section_name)), source_(std::move(source)), lines_(lines) {}

Section::Section(const Section& other)
    : name(other.name),
      owned_(std::make_unique<std::vector<Entry>>(other.entries())),
      ready_(owned_.get()) {}

const std::vector<Entry>& Section::entries() const {
  const std::vector<Entry>* ready = ready_.load(std::memory_order_acquire);
  if (ready != nullptr) return *ready;
  // Parsed once, by the first thread to look; the others wait for it.
  static std::mutex parsing;
  std::lock_guard<std::mutex> lock(parsing);
  ready = ready_.load(std::memory_order_relaxed);
  if (ready == nullptr) {
    owned_ = std::make_unique<std::vector<Entry>>(ParseEntries(name, source_.get(), lines_));
    ready = owned_.get();
    ready_.store(ready, std::memory_order_release);
  }
  return *ready;
}

std::vector<Entry>& Section::mutable_entries() {
  entries();
  return *owned_;
}

bool Section::Unparsed(std::string_view* lines) const {
  if (ready_.load(std::memory_order_acquire) != nullptr) return false;
  *lines = lines_;
  return true;
}

Document::Document() : sections_{std::make_shared<Section>()}, index_(std::make_shared<Index>()) {}

Section& Document::MutableSection(std::size_t index) {
  std::shared_ptr<Section>& section = sections_[index];
  if (section.use_count() > 1) {
    section = std::make_shared<Section>(*section);  // without the key index
  } else {
    section->mutable_entries();
    section->keys.Reset();  // the caller is about to change the entries it points into
  }
  return *section;
}

Document Document::FromBytes(std::string_view bytes, const ProfileReadFilter* filter) {
  return FromBytes(std::make_shared<const std::string>(bytes), filter);
}

Document Document::FromBytes(std::shared_ptr<const std::string> holder,
                             const ProfileReadFilter* filter) {
  std::string_view bytes = *holder;
  if (bytes.substr(0, 3) == kUtf8Mark) {
    return Parse(std::move(holder), bytes.substr(3), Encoding::kUtf8Bom, filter);
  }
  for (bool big_endian : {false, true}) {
    if (bytes.size() >= 2 && bytes.substr(0, 2) == (big_endian ? "\xFE\xFF" : "\xFF\xFE")) {
      auto text = std::make_shared<const std::string>(Utf16ToUtf8(bytes.substr(2), big_endian));
      std::string_view decoded = *text;
      return Parse(std::move(text), decoded, big_endian ? Encoding::kUtf16Be : Encoding::kUtf16Le,
                   filter);
    }
  }
  return Parse(std::move(holder), bytes, Encoding::kBytes, filter);
}

Document Document::Parse(std::shared_ptr<const std::string> holder, std::string_view text,
                         Encoding encoding, const ProfileReadFilter* filter) {
  Document doc;
  doc.exists_ = true;
  doc.encoding_ = encoding;
  // A NUL cuts the name or value it stands in; the rewrite leaves it out.
  doc.reshapes_on_rewrite_ = std::memchr(text.data(), '\0', text.size()) != nullptr;
  auto source = std::make_shared<LineSource>();
  source->holder = std::move(holder);
  source->text = text;
  source->has_nul = doc.reshapes_on_rewrite_;
  if (filter != nullptr) {
    source->filter = *filter;
    source->filtered = true;
  }
  const bool filter_sections = filter != nullptr && filter->section;
  // Only the headers are looked for here: a "[" that starts a line (after blanks) and has a
  // "]" after it on the line. The lines between two headers are the first one's section, made
  // when the second one is found.
  std::string name;        // of the section whose lines are being passed
  bool in_header = false;  // false: above the first header
  bool keeping = true;     // the filter keeps that section
  std::size_t lines_begin = 0;
  auto close_section = [&](std::size_t lines_end) {
    std::string_view lines = text.substr(lines_begin, lines_end - lines_begin);
    if (!in_header) {
      doc.sections_[0] = std::make_shared<Section>(std::string(), source, lines);
    } else if (keeping) {
      if (name.empty()) doc.reshapes_on_rewrite_ = true;  // written back without its header
      doc.sections_.push_back(std::make_shared<Section>(std::move(name), source, lines));
    }
  };
  std::size_t from = 0;
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, '[', text.size() - from);
    if (hit == nullptr) break;
    const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t start = open;
    while (start > 0 && IsBlankInLine(text[start - 1])) --start;
    if (start > 0 && text[start - 1] != '\r' && text[start - 1] != '\n') {
      from = open + 1;
      continue;
    }
    std::size_t end = text.find_first_of("\r\n", open);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(open, end - open));
    std::size_t close = line.rfind(']');
    from = end;
    if (close == std::string_view::npos) continue;
    close_section(start);
    in_header = true;
    lines_begin = end;
    std::string_view found = CutAtNul(Trim(line.substr(1, close - 1)));
    keeping = !filter_sections || filter->section(found);
    name.assign(found);
  }
  close_section(text.size());
  // Indexed once their number is known.
  doc.RebuildIndex();
  return doc;
}

std::size_t Document::AddSection(std::string name) {
  auto section = std::make_shared<Section>();
  section->name = std::move(name);
  return AddSection(std::move(section));
}

std::size_t Document::AddSection(std::shared_ptr<Section> section) {
  std::size_t index = sections_.size();
  const bool named = !section->name.empty();
  sections_.push_back(std::move(section));
  if (named) {
    if (index_.use_count() > 1) index_ = std::make_shared<Index>(*index_);
    index_->Insert(index, NameAt());  // keeps the first section of a name
  }
  return index;
}

void Document::RebuildIndex() {
  auto index = std::make_shared<Index>();
  index->Reserve(sections_.size());
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (!sections_[i]->name.empty()) index->Insert(i, NameAt());
  }
  index_ = std::move(index);
}

std::string Document::ToText() const {
  std::string text;
  for (const std::shared_ptr<Section>& section : sections_) {
    if (!section->name.empty()) {
      text += '[';
      text += section->name;
      text += "]\r\n";
    }
    for (const Entry& entry : section->entries()) {
      text += entry.key;
      if (entry.has_value) {
        text += '=';
        text += entry.value;
      }
      text += "\r\n";
    }
  }
  return text;
}

std::string Document::ToBytes() const {
  switch (encoding_) {
    case Encoding::kUtf8Bom:
      return std::string(kUtf8Mark) + ToText();
    case Encoding::kUtf16Le:
      return "\xFF\xFE" + Utf8ToUtf16(ToText(), false);
    case Encoding::kUtf16Be:
      return "\xFE\xFF" + Utf8ToUtf16(ToText(), true);
    case Encoding::kBytes:
      break;
  }
  return ToText();
}

std::size_t Document::FindSection(std::string_view name) const {
  if (name.empty()) return 0;
  std::size_t found = index_->Find(name, NameAt());
  return found == Index::kNotFound ? EditResult::kNone : found;
}

const Entry* Document::FindEntry(std::size_t section, std::string_view key) const {
  std::size_t index = FindEntryIndex(section, key);
  return index == EditResult::kNone ? nullptr : &sections_[section]->entries()[index];
}

std::size_t Document::FindEntryIndex(std::size_t section, std::string_view key) const {
  if (section == EditResult::kNone) return EditResult::kNone;
  const Section& found = *sections_[section];
  const std::vector<Entry>& entries = found.entries();
  if (entries.size() >= kIndexedEntries) {
    std::size_t index = found.keys.Find(entries, key);
    return index == KeyIndex::kNotFound ? EditResult::kNone : index;
  }
  // Most keys differ in length or in their first letter: those are passed over at once.
  if (key.empty()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].key.empty()) return i;
    }
    return EditResult::kNone;
  }
  const char first = FoldAscii(key.front());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& candidate = entries[i].key;
    if (candidate.size() == key.size() && FoldAscii(candidate.front()) == first &&
        EqualFolded(candidate, key)) {
      return i;
    }
  }
  return EditResult::kNone;
}

EditResult Document::SetValue(std::string_view section, std::string_view key,
                              std::string_view value) {
  EditResult result;
  std::string_view stored_value = TrimLeading(value);
  std::size_t index = FindSection(Trim(section));
  std::size_t entry_index = EditResult::kNone;
  if (index == EditResult::kNone) {
    index = AddSection(std::string(TrimLeading(section)));
    result.new_section = true;
    result.reparse = HasLineBreak(sections_[index]->name);
  } else {
    entry_index = FindEntryIndex(index, Trim(key));
  }
  if (entry_index != EditResult::kNone) {
    const Entry& existing = sections_[index]->entries()[entry_index];
    if (existing.has_value && existing.value == stored_value) return result;
    Entry& entry = MutableSection(index).mutable_entries()[entry_index];
    entry.value = std::string(stored_value);
    entry.has_value = true;
  } else {
    std::vector<Entry>& entries = MutableSection(index).mutable_entries();
    entry_index = entries.size();
    entries.push_back(Entry{std::string(TrimLeading(key)), std::string(stored_value), true});
  }
  const Entry& entry = sections_[index]->entries()[entry_index];
  exists_ = true;
  result.changed = true;
  result.section = index;
  result.entry = entry_index;
  // Written as "key=value": a key with "=" splits elsewhere, one that starts with "[" may read
  // back as a header, and line breaks make new lines.
  result.reparse = result.reparse || entry.key.find('=') != std::string::npos ||
                   (!entry.key.empty() && entry.key.front() == '[') || HasLineBreak(entry.key) ||
                   HasLineBreak(entry.value);
  return result;
}

EditResult Document::DeleteKey(std::string_view section, std::string_view key) {
  EditResult result;
  if (!exists_) return result;
  std::size_t index = FindSection(section);
  if (index == EditResult::kNone) return result;
  std::size_t entry_index = FindEntryIndex(index, key);
  if (entry_index == EditResult::kNone) return result;
  std::vector<Entry>& entries = MutableSection(index).mutable_entries();
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(entry_index));
  result.changed = true;
  result.section = index;
  result.removed_entry = true;
  return result;
}

EditResult Document::DeleteSection(std::string_view section) {
  EditResult result;
  if (!exists_) return result;
  std::size_t index = FindSection(section);
  if (index == EditResult::kNone) return result;
  if (index == 0) {
    // The part above the first header has no header line: deleting it empties it, and that
    // counts as a change even when it was empty already.
    MutableSection(0).mutable_entries().clear();
  } else {
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(index));
    RebuildIndex();
  }
  result.changed = true;
  return result;
}

EditResult Document::ReplaceSection(
    std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries) {
  EditResult result;
  std::size_t index = exists_ ? FindSection(section) : EditResult::kNone;
  if (index != EditResult::kNone) {
    MutableSection(index).mutable_entries().clear();
    result.changed = true;
  }
  for (const auto& [key, value] : entries) {
    if (SetValue(section, key, value).changed) result.changed = true;
  }
  // Several names may have been stored untrimmed side by side: let a parse sort them out.
  result.reparse = true;
  return result;
}

void Document::DropEmptyNameRuns(std::size_t section) {
  std::vector<Entry>& entries = MutableSection(section).mutable_entries();
  for (std::size_t i = 1; i < entries.size();) {
    if (entries[i].key.empty() && entries[i - 1].key.empty()) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void Document::Normalise(const EditResult& result) {
  if (!result.changed) return;
  if (result.reparse || reshapes_on_rewrite_ || encoding_ == Encoding::kUtf16Le ||
      encoding_ == Encoding::kUtf16Be) {
    *this = FromBytes(ToBytes());
    return;
  }
  if (result.section == EditResult::kNone) return;
  Section& section = MutableSection(result.section);
  if (result.new_section) {
    std::string_view trimmed = Trim(section.name);
    if (trimmed.size() != section.name.size()) {
      section.name = std::string(trimmed);
      RebuildIndex();
    }
  }
  if (result.entry != EditResult::kNone) {
    Entry& entry = section.mutable_entries()[result.entry];
    entry.key = std::string(Trim(entry.key));
    entry.value = std::string(Trim(entry.value));
  }
  if (result.removed_entry) DropEmptyNameRuns(result.section);
}

unsigned GetString(const Document& doc, const char* section, const char* key,
                   const char* default_value, char* buffer, unsigned size, SectionMemo* memo) {
  if (buffer == nullptr || size == 0) return 0;
  std::string_view fallback = default_value == nullptr ? "" : default_value;
  bool quoted = false;
  if (section == nullptr) {
    std::string list;
    for (std::size_t i = 1; i < doc.section_count(); ++i) {
      const std::string& name = doc.section(i).name;
      if (name.empty()) continue;
      list += name;
      list += '\0';
    }
    return CopyList(list, buffer, size);
  }
  if (key == nullptr) {
    std::string list;
    std::size_t index = FindSectionWith(doc, section, memo);
    if (index != EditResult::kNone) {
      for (const Entry& entry : doc.section(index).entries()) {
        if (!entry.has_value || (!entry.key.empty() && entry.key.front() == ';')) continue;
        list += entry.key;
        list += '\0';
      }
    }
    if (size == 1) {
      buffer[0] = '\0';
      return 0;
    }
    // A buffer of 2 gets the default too, as on Windows.
    if (list.empty() || size == 2) {
      std::string_view text = StripQuotes(fallback, &quoted);
      return CopyText(text, quoted, buffer, size);
    }
    return CopyList(list, buffer, size);
  }
  std::string_view text = KeyValue(doc, section, key, fallback, memo, &quoted);
  return CopyText(text, quoted, buffer, size);
}

namespace {

// WholeValues of a section whose lines are not parsed yet: one pass over them finds each key's
// first entry as the parsed section's lookup would, and keeps nothing of the other lines.
void ScanValues(const Section& section, std::string_view lines,
                const std::vector<const char*>& keys, std::vector<std::string>* values) {
  const std::size_t count = keys.size();
  std::string_view wanted[kScannedKeysMost];
  bool found[kScannedKeysMost];
  for (std::size_t i = 0; i < count; ++i) {
    wanted[i] = Trim(keys[i]);
    found[i] = false;
    (*values)[i].clear();
  }
  std::size_t left = count;
  const LineSource* source = section.source();
  const ProfileReadFilter* filter =
      source != nullptr && source->filtered && source->filter.key ? &source->filter : nullptr;
  const bool may_have_nul = source == nullptr || source->has_nul;
  LineParts parts;
  ForEachLine(lines, [&](std::string_view line) {
    if (!SplitLine(line, &parts, may_have_nul)) return true;
    bool asked = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (found[i] || wanted[i].size() != parts.key.size() || !EqualFolded(wanted[i], parts.key)) {
        continue;
      }
      // A line that the filter leaves out is no entry.
      if (!asked && filter != nullptr && !filter->key(section.name, parts.key)) return true;
      asked = true;
      found[i] = true;
      // A bare line is found too, and gives the default.
      bool quoted = false;
      if (parts.has_value) (*values)[i].assign(StripQuotes(parts.value, &quoted));
      --left;
    }
    return left > 0;
  });
}

}  // namespace

void WholeValues(const Document& doc, const char* section, const std::vector<const char*>& keys,
                 std::vector<std::string>* values, SectionMemo* memo) {
  // The section is looked up once for all the keys, as each read of one would find it.
  const std::size_t index = FindSectionWith(doc, Trim(section), memo);
  values->resize(keys.size());
  std::string_view lines;
  if (index != EditResult::kNone && keys.size() <= kScannedKeysMost &&
      doc.section(index).Unparsed(&lines)) {
    ScanValues(doc.section(index), lines, keys, values);
    return;
  }
  bool quoted = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    (*values)[i].assign(KeyValueIn(doc, index, keys[i], "", &quoted));
  }
}

std::size_t SectionListLength(const Document& doc, const char* section, SectionMemo* memo) {
  if (section == nullptr) return 0;
  std::size_t index = FindSectionWith(doc, section, memo);
  if (index == EditResult::kNone) return 0;
  std::size_t length = 0;
  for (const Entry& entry : doc.section(index).entries()) {
    if (ListedInSection(entry))
      length += entry.key.size() + (entry.has_value ? entry.value.size() + 1 : 0) + 1;
  }
  return length;
}

unsigned GetSection(const Document& doc, const char* section, char* buffer, unsigned size,
                    SectionMemo* memo) {
  if (buffer == nullptr || size == 0 || section == nullptr) return 0;
  if (size == 1) {
    // Windows writes two bytes here, one past the buffer; one is all there is room for.
    buffer[0] = '\0';
    return 0;
  }
  std::size_t index = FindSectionWith(doc, section, memo);
  const std::vector<Entry> no_entries;
  const std::vector<Entry>& entries =
      index == EditResult::kNone ? no_entries : doc.section(index).entries();
  // The list is "key=value\0" per entry; it is measured first and then copied straight into
  // the buffer, as far as it goes, since the callers ask again with a larger buffer until it
  // fits.
  const std::size_t length = SectionListLength(doc, section, memo);
  std::size_t count = size >= length + 2 ? length : size - 2;
  std::size_t done = 0;
  auto put = [&](std::string_view piece) {
    std::size_t n = std::min(piece.size(), count - done);
    std::memcpy(buffer + done, piece.data(), n);
    done += n;
  };
  for (const Entry& entry : entries) {
    if (done == count) break;
    if (!ListedInSection(entry)) continue;
    put(entry.key);
    if (entry.has_value) {
      put("=");
      put(entry.value);
    }
    put(std::string_view("\0", 1));
  }
  buffer[count] = '\0';
  if (count < length || length == 0) buffer[count + 1] = '\0';
  return static_cast<unsigned>(count);
}

}  // namespace velmor::platform::ini
