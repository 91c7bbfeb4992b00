// profile_store.cpp: profile files on Linux: checked cached reads, locked one-rename writes.
#include "platform/posix/profile_store.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmor::platform {
namespace {

// Owns one file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// Removes a temporary file unless it was put in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// The writers' lock: flock on a file beside the ini file, removed again by its holder. A
// waiter that wins the lock of a file already removed tries again on the one now in place, so
// two writers never both hold it.
class WriterLock {
 public:
  WriterLock() = default;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock() {
    if (fd_) unlink(path_.c_str());
  }

  bool Acquire(const std::string& path) {
    path_ = path;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      UniqueFd fd(open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
      if (!fd) return false;
      int locked;
      do {
        locked = flock(fd.get(), LOCK_EX);
      } while (locked != 0 && errno == EINTR);
      if (locked != 0) {
        // A file system without locks (some network mounts): the rename still keeps the file
        // whole, only concurrent writers are not kept apart.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
          unlink(path_.c_str());
          return true;
        }
        return false;
      }
      struct stat held {};
      struct stat named {};
      if (fstat(fd.get(), &held) == 0 && lstat(path_.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        fd_ = std::move(fd);
        return true;
      }
    }
    return false;
  }

 private:
  std::string path_;
  UniqueFd fd_;
};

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

// Both separators count, so a path written for Windows serves here too.
std::string PosixPath(const char* path) {
  std::string converted = path == nullptr ? std::string() : std::string(path);
  std::replace(converted.begin(), converted.end(), '\\', '/');
  return converted;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadLink(const std::string& path, std::string* target) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The file a write replaces: a symbolic link is followed to its target, so the link stays.
bool ResolveTarget(const std::string& path, std::string* target) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat state {};
    if (lstat(current.c_str(), &state) != 0 || !S_ISLNK(state.st_mode)) {
      *target = current;
      return true;
    }
    std::string link;
    if (!ReadLink(current, &link)) return false;
    if (link.empty() || link.front() == '/' || current.find('/') == std::string::npos) {
      current = link;
    } else {
      current = DirectoryOf(current) + "/" + link;
    }
  }
  return false;
}

// Reads the whole file into bytes, expecting about expected bytes; keeps bytes' capacity.
bool ReadAll(int fd, std::size_t expected, std::string* bytes) {
  bytes->resize(expected + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == bytes->size()) bytes->resize(bytes->size() * 2);
    ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes->resize(done);
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Puts bytes in place of target with one rename, so that a crash leaves the old file or the new
// one: a temporary file beside it, given the old file's owner (where allowed) and mode, and
// flushed to disk first. Only the holder of the writers' lock calls this, so the temporary
// file's name can be fixed; one left by a writer that died is simply replaced.
bool ReplaceFile(const std::string& target, const std::string& temporary_path,
                 const std::string& bytes, struct stat* written) {
  struct stat old {};
  bool had_file = stat(target.c_str(), &old) == 0;
  if (had_file && (!S_ISREG(old.st_mode) || access(target.c_str(), W_OK) != 0)) return false;
  unlink(temporary_path.c_str());
  UniqueFd fd(
      open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd) return false;
  TemporaryFile temporary(temporary_path);
  if (had_file) {
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      (void)!fchown(fd.get(), old.st_uid, old.st_gid);
    }
    if (fchmod(fd.get(), old.st_mode & 07777) != 0) return false;
  }
  if (!WriteAll(fd.get(), bytes) || fsync(fd.get()) != 0) return false;
  if (rename(temporary_path.c_str(), target.c_str()) != 0) return false;
  temporary.Keep();
  fstat(fd.get(), written);  // after the rename, which changes the file's change time
  UniqueFd directory(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) fsync(directory.get());
  return true;
}

const std::shared_ptr<const ini::Document>& MissingFile() {
  static const std::shared_ptr<const ini::Document> missing =
      std::make_shared<const ini::Document>();
  return missing;
}

ini::EditResult ApplyWrite(ini::Document* doc, const char* section, const char* key,
                           const char* value) {
  if (key == nullptr) return doc->DeleteSection(section);
  if (value == nullptr) return doc->DeleteKey(section, key);
  return doc->SetValue(section, key, value);
}

}  // namespace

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

ProfileStore::ReadScope::ReadScope(ProfileStore* store, const char* path) : store_(store) {
  if (store == nullptr || path == nullptr) return;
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
  for (ReadScope** link = &innermost_scope; *link != nullptr; link = &(*link)->outer_) {
    if (*link == this) {
      *link = outer_;
      return;
    }
  }
}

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
  cache_.clear();
}

std::int64_t CoarseTickNanoseconds() {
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
      return std::min(2 * tick_ns + kMargin, kLocalMost);
    default:
      break;
  }
  return 2 * kSecond;
}

ProfileStore::CachedFile* ProfileStore::Find(const FileState& state) {
  for (CachedFile& cached : cache_) {
    if (cached.state.device == state.device && cached.state.inode == state.inode) return &cached;
  }
  return nullptr;
}

void ProfileStore::Remember(const FileState& state, std::string bytes,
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
    return *holding->doc_;
  }
  *holder = Load(PosixPath(path));
  // Something that is not a readable file reads as missing, and is looked at again next time.
  if (*holder == nullptr) {
    *holder = MissingFile();
  } else if (holding != nullptr) {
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

std::shared_ptr<const ini::Document> ProfileStore::LoadLocked(const std::string& path) {
  struct stat st {};
  ++counters_.checks;
  if (stat(path.c_str(), &st) != 0) return MissingFile();
  if (!S_ISREG(st.st_mode)) return nullptr;
  CachedFile* cached = Find(StateOf(st));
  if (cached != nullptr && cached->settled && cached->state == StateOf(st)) {
    cached->last_use = ++use_counter_;
    return cached->doc;
  }
  for (int attempt = 0;; ++attempt) {
    std::int64_t now = clock_();
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT || errno == ENOTDIR ? MissingFile() : nullptr;
    struct stat before {};
    struct stat after {};
    if (fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return nullptr;
    if (!ReadAll(fd.get(), static_cast<std::size_t>(before.st_size), &scratch_) ||
        fstat(fd.get(), &after) != 0) {
      return nullptr;
    }
    ++counters_.file_reads;
    FileState state = StateOf(after);
    // Changed while being read: read again (the times are recent, so the copy is checked
    // again at the next call anyway).
    if (!(StateOf(before) == state) && attempt < 2) continue;
    struct statfs file_system {};
    std::uint64_t type =
        fstatfs(fd.get(), &file_system) == 0 ? static_cast<std::uint64_t>(file_system.f_type) : 0;
    bool settled = now - std::max(state.mtime_ns, state.ctime_ns) >=
                   SettleNanoseconds(state.mtime_ns, state.ctime_ns, type, CoarseTickNanoseconds());
    CachedFile* same = Find(state);
    if (same != nullptr && same->bytes == scratch_) {
      same->state = state;
      same->settled = settled;
      same->last_use = ++use_counter_;
      return same->doc;
    }
    ++counters_.parses;
    auto doc = std::make_shared<const ini::Document>(ini::Document::FromBytes(scratch_));
    Remember(state, std::exchange(scratch_, std::string()), doc, settled);
    return doc;
  }
}

bool ProfileStore::Modify(const char* path, const Edit& edit) {
  // Whatever this write does, the reads after it in an open scope look at the file again.
  DropScopeCopies();
  if (path == nullptr || path[0] == '\0') return false;
  std::string target;
  if (!ResolveTarget(PosixPath(path), &target)) return false;
  std::string directory = DirectoryOf(target);
  std::string name = NameOf(target);
  struct stat directory_state {};
  // Directories are never created: a write into a missing one fails, as on Windows.
  if (name.empty() || stat(directory.c_str(), &directory_state) != 0 ||
      !S_ISDIR(directory_state.st_mode)) {
    return false;
  }
  // A write that changes nothing needs neither the lock nor a rewrite.
  std::shared_ptr<const ini::Document> base = Load(target);
  if (base == nullptr) return false;
  ini::Document edited = *base;
  ini::EditResult last;
  if (!edit(&edited, &last)) return true;

  WriterLock lock;
  if (!lock.Acquire(directory + "/." + name + ".velmor-lock")) return false;
  std::shared_ptr<const ini::Document> current = Load(target);
  if (current == nullptr) return false;
  if (current != base) {
    edited = *current;
    last = ini::EditResult();
    if (!edit(&edited, &last)) return true;
  }
  std::string bytes = edited.ToBytes();
  struct stat written {};
  if (!ReplaceFile(target, directory + "/." + name + ".velmor-tmp", bytes, &written)) return false;
  edited.Normalise(last);
  auto doc = std::make_shared<const ini::Document>(std::move(edited));
  std::lock_guard<std::mutex> guard(mutex_);
  Remember(StateOf(written), std::move(bytes), std::move(doc), false);
  return true;
}

unsigned ProfileStore::GetString(const char* section, const char* key, const char* default_value,
                                 char* buffer, unsigned size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  std::shared_ptr<const ini::Document> holder;
  ini::SectionMemo* memo;
  const ini::Document& doc = Read(path, &holder, &memo);
  return ini::GetString(doc, section, key, default_value, buffer, size, memo);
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
  if (writes.empty()) return true;
  return Modify(path, [&](ini::Document* doc, ini::EditResult* last) {
    bool changed = false;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      const ProfileWrite& write = writes[i];
      // Each write sees the document as its own call would read it back from the file.
      if (i > 0) doc->Normalise(*last);
      *last = ApplyWrite(doc, write.section.c_str(), write.key ? write.key->c_str() : nullptr,
                         write.value ? write.value->c_str() : nullptr);
      changed = changed || last->changed;
    }
    return changed;
  });
}

bool ProfileStore::WriteSection(const char* section, const char* data, const char* path) {
  if (section == nullptr) return false;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const char* item = data; item != nullptr && *item != '\0'; item += std::strlen(item) + 1) {
    std::string_view text(item);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    entries.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return Modify(path, [&](ini::Document* doc, ini::EditResult* last) {
    *last = data == nullptr ? doc->DeleteSection(section) : doc->ReplaceSection(section, entries);
    return last->changed;
  });
}

ProfileStore& DefaultProfileStore() {
  static ProfileStore store;
  return store;
}

}  // namespace velmor::platform
