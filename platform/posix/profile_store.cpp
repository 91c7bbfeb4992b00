// profile_store.cpp: profile files on Linux: checked cached reads, locked one-rename writes.
#include "platform/posix/profile_store.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/fd_io.h"
#include "platform/posix/posix_path.h"
#include "platform/posix/profile_rewrite.h"
#include "platform/posix/unique_fd.h"

namespace velmor::platform {
namespace {

// The cast comes before the multiplication, so the product is formed in 64 bits: 5 s and 250 ns
// give 5'000'000'250.
std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The clock that stamps file times: a file changed after this reading carries this time or a
// later one, which the fine clock cannot promise (it runs up to a tick ahead).
std::int64_t CoarseRealTimeNow() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return Nanoseconds(now);
}

// This thread's open read scopes, innermost first.
thread_local ProfileStore::ReadScope* innermost_scope = nullptr;

// One shared empty document stands for each file that is not there. Two loads of an absent file
// thus return the same pointer, which Modify takes to mean that nothing changed between them.
const std::shared_ptr<const ini::Document>& MissingFile() {
  static const std::shared_ptr<const ini::Document> missing =
      std::make_shared<const ini::Document>();
  return missing;
}

// The order of the tests matters: a null key deletes the whole section, whatever value holds, and
// only with a key present does a null value delete that key.
ini::EditResult ApplyWrite(ini::Document* doc, const char* section, const char* key,
                           const char* value) {
  if (key == nullptr) return doc->DeleteSection(section);
  if (value == nullptr) return doc->DeleteKey(section, key);
  return doc->SetValue(section, key, value);
}

}  // namespace

// Compares identity, size and both times, whereas Find matches on device and inode alone. A
// changed file therefore still finds its old slot, and this comparison then tells that the slot is
// out of date.
bool ProfileStore::FileState::operator==(const FileState& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         mtime_ns == other.mtime_ns && ctime_ns == other.ctime_ns;
}

ProfileStore::FileState ProfileStore::StateOf(const struct stat& st) {
  FileState state;
  state.device = static_cast<std::uint64_t>(st.st_dev);
  state.inode = static_cast<std::uint64_t>(st.st_ino);
  state.size = static_cast<std::int64_t>(st.st_size);
  state.mtime_ns = Nanoseconds(st.st_mtim);
  state.ctime_ns = Nanoseconds(st.st_ctim);
  return state;
}

ProfileStore::ProfileStore(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(CoarseRealTimeNow)) {}

ProfileStore::ReadScope::ReadScope(ProfileStore* store, const char* path, ProfileReadFilter filter)
    : store_(store), filter_(std::move(filter)) {
  if (store == nullptr || path == nullptr) return;
  // When an enclosing scope has the same store and the same spelling of the path, this one stays
  // out of the list, and its own filter is not used.
  for (ReadScope* scope = innermost_scope; scope != nullptr; scope = scope->outer_) {
    if (scope->store_ == store && scope->path_ == path) return;
  }
  path_ = path;
  active_ = true;
  outer_ = innermost_scope;
  innermost_scope = this;
}

ProfileStore::ReadScope::~ReadScope() {
  if (!active_) return;
  // Walks the links rather than the scopes, so taking out the innermost scope and one further out
  // is the same assignment.
  for (ReadScope** link = &innermost_scope; *link != nullptr; link = &(*link)->outer_) {
    if (*link == this) {
      *link = outer_;
      return;
    }
  }
}

// Needs no lock, since the list belongs to this thread; scopes of other threads keep their copies.
// The memo goes with the document because it describes that document only. References that Read
// handed out from a scope's copy must not be used after this.
void ProfileStore::DropScopeCopies() {
  for (ReadScope* scope = innermost_scope; scope != nullptr; scope = scope->outer_) {
    scope->doc_.reset();
    scope->memo_ = ini::SectionMemo();
  }
}

ProfileStore::Counters ProfileStore::counters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

void ProfileStore::Flush() {
  DropScopeCopies();
  std::lock_guard<std::mutex> lock(mutex_);
  // Documents that a reader or a scope still holds live on through their shared pointers; only the
  // cache's own references go.
  cache_.clear();
}

std::int64_t CoarseTickNanoseconds() {
  // Asked of the kernel once, then kept. A failure gives 0, which SettleNanoseconds treats as an
  // unknown tick.
  static const std::int64_t tick = [] {
    struct timespec resolution {};
    if (clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return std::int64_t{0};
    return Nanoseconds(resolution);
  }();
  return tick;
}

std::int64_t SettleNanoseconds(std::int64_t mtime_ns, std::int64_t ctime_ns,
                               std::uint64_t file_system_type, std::int64_t tick_ns) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  constexpr std::int64_t kLocalMost = kSecond / 10;
  constexpr std::int64_t kMargin = kSecond / 1000;
  // Both times need a fraction. A file stamped exactly on a whole second is taken for one with
  // coarse times and gets the two seconds, which costs only some extra reads.
  bool sub_second = mtime_ns % kSecond != 0 && ctime_ns % kSecond != 0;
  switch (file_system_type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      if (!sub_second) break;
      // A kernel ticks at most a thousand times a second: a finer step is not the clock
      // that stamps the files, so the reasoning above does not hold for it.
      if (tick_ns < kMargin || tick_ns >= kLocalMost) return kLocalMost;
      // A 4 ms tick gives 2 * 4 + 1 = 9 ms; a 60 ms tick would give 121 ms and is held to 100 ms.
      return std::min(2 * tick_ns + kMargin, kLocalMost);
    default:
      break;
  }
  return 2 * kSecond;
}

// Call with mutex_ held. The pointer leads into cache_, so it is good only until the vector grows
// or is cleared.
ProfileStore::CachedFile* ProfileStore::Find(const FileState& state) {
  for (CachedFile& cached : cache_) {
    if (cached.state.device == state.device && cached.state.inode == state.inode) return &cached;
  }
  return nullptr;
}

// Call with mutex_ held. The file's own slot is reused first, so the cache holds one entry per
// device and inode; then a free slot is taken, and with all eight in use the one whose last_use is
// lowest is overwritten.
void ProfileStore::Remember(const FileState& state, std::shared_ptr<const std::string> bytes,
                            std::shared_ptr<const ini::Document> doc, bool settled) {
  CachedFile* slot = Find(state);
  if (slot == nullptr && cache_.size() < kCachedFiles) slot = &cache_.emplace_back();
  if (slot == nullptr) {
    slot = &*std::min_element(
        cache_.begin(), cache_.end(),
        [](const CachedFile& a, const CachedFile& b) { return a.last_use < b.last_use; });
  }
  slot->state = state;
  slot->bytes = std::move(bytes);
  slot->doc = std::move(doc);
  slot->settled = settled;
  slot->last_use = ++use_counter_;
}

const ini::Document& ProfileStore::Read(const char* path,
                                        std::shared_ptr<const ini::Document>* holder,
                                        ini::SectionMemo** memo) {
  *memo = nullptr;
  ReadScope* holding = nullptr;
  if (path != nullptr) {
    for (ReadScope* scope = innermost_scope; scope != nullptr; scope = scope->outer_) {
      if (scope->store_ == this && scope->path_ == path) {
        holding = scope;
        break;
      }
    }
  }
  if (holding != nullptr && holding->doc_ != nullptr) {
    *memo = &holding->memo_;
    // *holder is left as it was: here the scope's doc_ keeps the document alive, until the scope
    // ends or this thread writes or flushes.
    return *holding->doc_;
  }
  const std::string posix_path = PosixPath(path == nullptr ? "" : path);
  *holder = holding != nullptr && holding->filter_.section ? LoadPart(posix_path, holding->filter_)
                                                           : Load(posix_path);
  // Something that is not a readable file reads as missing, and is looked at again next time.
  if (*holder == nullptr) {
    *holder = MissingFile();
  } else if (holding != nullptr) {
    // An absent file's empty document is kept here too, so a file created by someone else while
    // the scope is open stays unseen by it. The memo starts afresh because it belongs to the
    // document before.
    holding->doc_ = *holder;
    holding->memo_ = ini::SectionMemo();
    *memo = &holding->memo_;
  }
  return **holder;
}

std::shared_ptr<const ini::Document> ProfileStore::Load(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return LoadLocked(path);
}

// Call with mutex_ held: the cache, the counters and scratch_ are all used here, and the lock
// stays held during the file reads. Returns the cached document when the file's state or its bytes
// show that it still holds, and otherwise parses and remembers a new one.
std::shared_ptr<const ini::Document> ProfileStore::LoadLocked(const std::string& path) {
  const rewrite::SystemCalls& calls = rewrite::FileCalls();
  struct stat st {};
  ++counters_.checks;
  // Only a file that is not there is missing. Any other failure reads as missing too (as on
  // Windows), but it is no document that a write could be based on.
  if (calls.stat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? MissingFile() : nullptr;
  }
  // Tested before the open, because opening a FIFO for reading waits for a writer. It is tested
  // again on the descriptor below, as the path may name another file by then.
  if (!S_ISREG(st.st_mode)) return nullptr;
  CachedFile* cached = Find(StateOf(st));
  // Equal times prove nothing for an entry that is not settled; such a file is read again below
  // and its bytes are compared.
  if (cached != nullptr && cached->settled && cached->state == StateOf(st)) {
    cached->last_use = ++use_counter_;
    return cached->doc;
  }
  // At most three reads: attempts 0 and 1 may start over, while attempt 2 keeps what it got, so a
  // file under constant change cannot hold the loop, and the mutex, for ever.
  for (int attempt = 0;; ++attempt) {
    // Taken before the file is opened. A reading made after the bytes were read could count a
    // change made in between as old, and the stale copy would pass for settled.
    std::int64_t now = clock_();
    UniqueFd fd(calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!fd) return errno == ENOENT || errno == ENOTDIR ? MissingFile() : nullptr;
    struct stat before {};
    struct stat after {};
    if (calls.fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return nullptr;
    if (!ReadToEnd(fd.get(), static_cast<std::size_t>(before.st_size), &scratch_, calls.read) ||
        calls.fstat(fd.get(), &after) != 0) {
      return nullptr;
    }
    ++counters_.file_reads;
    FileState state = StateOf(after);
    // Changed while being read: read again (the times are recent, so the copy is checked
    // again at the next call anyway).
    if (!(StateOf(before) == state) && attempt < 2) continue;
    struct statfs file_system {};
    // A failed fstatfs gives type 0, which matches no local file system and so gets the longest
    // wait.
    std::uint64_t type =
        fstatfs(fd.get(), &file_system) == 0 ? static_cast<std::uint64_t>(file_system.f_type) : 0;
    // With a 4 ms tick on ext4 the wait is 9 ms: a file changed 5 ms before now is not settled,
    // one changed 9 ms before is. A file time ahead of the clock gives a negative age, which is
    // not settled either.
    bool settled = now - std::max(state.mtime_ns, state.ctime_ns) >=
                   SettleNanoseconds(state.mtime_ns, state.ctime_ns, type, CoarseTickNanoseconds());
    // Same bytes mean the same document, even if the times moved: only the state is brought up to
    // date, the parse is spared, and callers get the pointer they had before.
    CachedFile* same = Find(state);
    if (same != nullptr && *same->bytes == scratch_) {
      same->state = state;
      same->settled = settled;
      same->last_use = ++use_counter_;
      return same->doc;
    }
    ++counters_.parses;
    // The buffer is moved out, not copied, and scratch_ is left empty for the next check. The
    // document and the cache entry share these bytes, since the document reads its lines there.
    auto bytes = std::make_shared<const std::string>(std::exchange(scratch_, std::string()));
    auto doc = std::make_shared<const ini::Document>(ini::Document::FromBytes(bytes));
    Remember(state, std::move(bytes), doc, settled);
    return doc;
  }
}

// Goes round the cache both ways. A partial document must not get into it, because Modify builds
// the new file from what Load returns and would lose whatever the filter left out. The mutex is
// taken only for the counters, so this read does not hold up other threads.
std::shared_ptr<const ini::Document> ProfileStore::LoadPart(const std::string& path,
                                                            const ProfileReadFilter& filter) {
  const rewrite::SystemCalls& calls = rewrite::FileCalls();
  UniqueFd fd(calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!fd) return errno == ENOENT || errno == ENOTDIR ? MissingFile() : nullptr;
  struct stat st {};
  if (calls.fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto bytes = std::make_shared<std::string>();
  if (!ReadToEnd(fd.get(), static_cast<std::size_t>(st.st_size), bytes.get(), calls.read)) {
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.file_reads;
    ++counters_.parses;
  }
  return std::make_shared<const ini::Document>(
      ini::Document::FromBytes(std::shared_ptr<const std::string>(std::move(bytes)), &filter));
}

// Runs edit on a copy of the loaded document, and a second time if the file turns out to have
// changed before the lock was taken; an edit must therefore bear being repeated from the start.
// True means the file holds the wanted content, also when nothing had to be written.
bool ProfileStore::Modify(const char* path, const Edit& edit) {
  // Whatever this write does, the reads after it in an open scope look at the file again.
  DropScopeCopies();
  if (path == nullptr || path[0] == '\0') return false;
  std::string target;
  // The lock is taken beside the resolved target, so writers that reach one file through different
  // links meet at the same lock.
  if (!rewrite::ResolveTarget(PosixPath(path), &target)) return false;
  std::string directory = FolderOf(target);
  std::string name = LastComponent(target);
  struct stat directory_state {};
  // Directories are never created: a write into a missing one fails, as on Windows.
  if (name.empty() || rewrite::FileCalls().stat(directory.c_str(), &directory_state) != 0 ||
      !S_ISDIR(directory_state.st_mode)) {
    return false;
  }
  // A write that changes nothing needs neither the lock nor a rewrite.
  std::shared_ptr<const ini::Document> base = Load(target);
  if (base == nullptr) return false;
  // A copy, because the loaded document is const and shared with the cache and with readers.
  ini::Document edited = *base;
  ini::EditResult last;
  if (!edit(&edited, &last)) return true;

  // Held until the return, past the Remember below. mutex_ is not held while waiting here: Load
  // takes and releases it by itself, so other threads can go on reading.
  rewrite::WriterLock lock;
  if (!lock.Acquire(directory, name)) return false;
  // Another writer may have replaced the file since the first load, and writing edited as it
  // stands would undo that change. A different pointer with equal content, say after the entry was
  // evicted, costs only a second edit.
  std::shared_ptr<const ini::Document> current = Load(target);
  if (current == nullptr) return false;
  if (current != base) {
    edited = *current;
    // Reset together with the document: WriteBatch normalises by *last before its first write, and
    // a result of the first run would not fit the fresh copy.
    last = ini::EditResult();
    if (!edit(&edited, &last)) return true;
  }
  std::string bytes = edited.ToBytes();
  struct stat written {};
  if (!rewrite::ReplaceFile(target, bytes, lock.held(), &written)) return false;
  // Must follow ToBytes: the file gets the arguments as given, while the cached document becomes
  // what a read of that file would yield.
  edited.Normalise(last);
  auto doc = std::make_shared<const ini::Document>(std::move(edited));
  std::lock_guard<std::mutex> guard(mutex_);
  // Entered as not settled, since another change could still leave the same times. The next load
  // reads the file, finds equal bytes and keeps this document without a parse.
  Remember(StateOf(written), std::make_shared<const std::string>(std::move(bytes)), std::move(doc),
           false);
  return true;
}

unsigned ProfileStore::GetString(const char* section, const char* key, const char* default_value,
                                 char* buffer, unsigned size, const char* path) {
  // No room even for a terminator: returns 0 without looking at the file.
  if (buffer == nullptr || size == 0) return 0;
  std::shared_ptr<const ini::Document> holder;
  ini::SectionMemo* memo;
  const ini::Document& doc = Read(path, &holder, &memo);
  return ini::GetString(doc, section, key, default_value, buffer, size, memo);
}

std::size_t ProfileStore::SectionLength(const char* section, const char* path) {
  std::shared_ptr<const ini::Document> holder;
  ini::SectionMemo* memo;
  const ini::Document& doc = Read(path, &holder, &memo);
  return ini::SectionListLength(doc, section, memo);
}

void ProfileStore::GetValues(const char* section, const std::vector<const char*>& keys,
                             const char* path, std::vector<std::string>* values) {
  std::shared_ptr<const ini::Document> holder;
  ini::SectionMemo* memo;
  // One Read serves all keys, so the values come from a single version of the file.
  const ini::Document& doc = Read(path, &holder, &memo);
  ini::WholeValues(doc, section, keys, values, memo);
}

unsigned ProfileStore::GetSection(const char* section, char* buffer, unsigned size,
                                  const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  std::shared_ptr<const ini::Document> holder;
  ini::SectionMemo* memo;
  const ini::Document& doc = Read(path, &holder, &memo);
  return ini::GetSection(doc, section, buffer, size, memo);
}

bool ProfileStore::WriteString(const char* section, const char* key, const char* value,
                               const char* path) {
  if (section == nullptr) {
    // The flush form (all NULL) drops the cache and, as on Windows, reports 0.
    if (key == nullptr && value == nullptr) Flush();
    return false;
  }
  return Modify(path, [&](ini::Document* doc, ini::EditResult* last) {
    *last = ApplyWrite(doc, section, key, value);
    return last->changed;
  });
}

bool ProfileStore::WriteBatch(const std::vector<ProfileWrite>& writes, const char* path) {
  // Returns before Modify, so an empty batch succeeds whatever the path is and leaves open scopes
  // their copies.
  if (writes.empty()) return true;
  return Modify(path, [&](ini::Document* doc, ini::EditResult* last) {
    // Each write sees the document as its own call would read it back from the file, but
    // only a write that changes something rewrites the file: until then the previous change
    // stays on disk as it was written, its arguments untrimmed.
    bool changed = false;
    // Holds *doc as a read would return it. Say writes 1 and 3 change something and 2 does not: 1
    // is applied to read_back and moved to *doc, 2 tries a new normalised copy and leaves it
    // valid, 3 uses that same copy and is moved in turn. *doc ends with only write 3 not
    // normalised, as *last records.
    ini::Document read_back;
    bool read_back_valid = false;
    for (const ProfileWrite& write : writes) {
      if (!read_back_valid) {
        read_back = *doc;
        read_back.Normalise(*last);
        read_back_valid = true;
      }
      ini::EditResult result =
          ApplyWrite(&read_back, write.section.c_str(), write.key ? write.key->c_str() : nullptr,
                     write.value ? write.value->c_str() : nullptr);
      if (!result.changed) continue;  // an edit that changes nothing leaves read_back as it was
      *doc = std::move(read_back);
      *last = result;
      read_back_valid = false;
      changed = true;
    }
    return changed;
  });
}

bool ProfileStore::WriteSection(const char* section, const char* data, const char* path) {
  if (section == nullptr) return false;
  std::vector<std::pair<std::string, std::string>> entries;
  // Steps from string to string past each NUL and ends at the empty one. The list is parsed once,
  // outside the edit, which may run twice.
  for (const char* item = data; item != nullptr && *item != '\0'; item += std::strlen(item) + 1) {
    std::string_view text(item);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // Split at the first "=": "a=b=c" gives key "a" and value "b=c".
    entries.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return Modify(path, [&](ini::Document* doc, ini::EditResult* last) {
    *last = data == nullptr ? doc->DeleteSection(section) : doc->ReplaceSection(section, entries);
    // Null data deletes the section, while a list that is empty from the start replaces its
    // entries with none.
    return last->changed;
  });
}

ProfileStore& DefaultProfileStore() {
  // Built at the first call, with the coarse clock; the language lets just one thread construct it
  // while others wait.
  static ProfileStore store;
  return store;
}

}  // namespace velmor::platform
