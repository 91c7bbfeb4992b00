// profile_store.h: the Linux private-profile store: files, checked cache, lock, atomic rewrite.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/profile_ini.h"
#include "platform/profile.h"

struct stat;

namespace velmor::platform {

// Reads and writes private-profile files as Windows does when every call sees the file's
// current content. Parsed files are cached, and the cache is checked at every call: by the
// file's identity, size and times, and by its bytes while those times are too recent to tell
// two versions apart. Inside a read scope the check is made once for all of the scope's reads.
// Writers take a lock beside the file, so a write's read-modify-write is never interleaved with
// another's, in this process or another; the new content normally replaces the old file in one
// rename, so a crash leaves either the old file or the new one (profile_rewrite.h tells when it
// is written in place instead). Paths use "/" and "\" alike as separators. Safe to call from
// several threads.
class ProfileStore {
 public:
  // Wall-clock time in nanoseconds since the epoch, as file times are kept (by default the
  // kernel's coarse clock, the one that stamps them).
  using Clock = std::function<std::int64_t()>;

  static constexpr std::size_t kCachedFiles = 8;

  explicit ProfileStore(Clock clock = {});
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  unsigned GetString(const char* section, const char* key, const char* default_value, char* buffer,
                     unsigned size, const char* path);
  unsigned GetSection(const char* section, char* buffer, unsigned size, const char* path);
  // SectionListLength of the section.
  std::size_t SectionLength(const char* section, const char* path);
  // The whole values of keys in section (ini::WholeValues), from one read of
  // the file.
  void GetValues(const char* section, const std::vector<const char*>& keys, const char* path,
                 std::vector<std::string>* values);
  bool WriteString(const char* section, const char* key, const char* value, const char* path);
  // All writes are applied to one copy, each as if it were a call of its own, and the file is
  // rewritten once (or not at all when nothing changed).
  bool WriteBatch(const std::vector<ProfileWrite>& writes, const char* path);
  // Replaces the entries of a section with the "key=value" strings of data (a NUL-separated
  // list ended by an empty string; entries without "=" are dropped); data NULL deletes the
  // section.
  bool WriteSection(const char* section, const char* data, const char* path);
  // Forgets every cached file.
  void Flush();

  // While it is open, this thread's reads of path through this store are answered from the
  // copy that the first of them checked, without a look at the file for each. Any write or
  // flush made by this thread, through any store, drops the copy, so the read after it checks
  // the file again. A scope on a path that an enclosing scope of this thread already holds
  // leaves it to that one. Only the path as given is matched (a read that spells it another
  // way is checked as usual). Scopes end in the reverse order of their opening.
  class ReadScope {
   public:
    // With a filter that has a section test, the scope's copy is a fresh parse of the file that
    // keeps only what the filter accepts (see ProfileReadFilter), made for this scope alone.
    ReadScope(ProfileStore* store, const char* path, ProfileReadFilter filter = {});
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    friend class ProfileStore;
    ProfileStore* store_;
    std::string path_;
    bool active_ = false;  // false when an enclosing scope holds the path
    std::shared_ptr<const ini::Document> doc_;
    ini::SectionMemo memo_;  // doc_'s
    ProfileReadFilter filter_;
    ReadScope* outer_ = nullptr;
  };

  // What the cache did so far, for tests and measurements.
  struct Counters {
    std::uint64_t checks = 0;  // looks at the file's state (a stat) for a read or a write
    std::uint64_t file_reads = 0;
    std::uint64_t parses = 0;
  };
  Counters counters() const;

 private:
  struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    bool operator==(const FileState& other) const;
  };
  struct CachedFile {
    FileState state;
    // As read or written; a document parsed from them reads its lines there.
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<const ini::Document> doc;
    // The bytes were read when the file's last change was long enough ago that any later
    // change must show in its times.
    bool settled = false;
    std::uint64_t last_use = 0;
  };
  static FileState StateOf(const struct stat& st);

  // Applies a write's edits to doc and says whether anything changed; leaves the last edit
  // un-normalised in *last, so that the bytes written carry its arguments as given.
  using Edit = std::function<bool(ini::Document* doc, ini::EditResult* last)>;

  // The parsed file at path: an empty document when there is none, nullptr when path names
  // something that is not a regular file or cannot be read.
  // The document a read of path is answered from: the scope's copy when a scope of this
  // thread holds path (and *memo its memo), else a checked one (and *memo nullptr); *holder
  // keeps it alive for the call.
  const ini::Document& Read(const char* path, std::shared_ptr<const ini::Document>* holder,
                            ini::SectionMemo** memo);
  std::shared_ptr<const ini::Document> Load(const std::string& path);
  // Drops the copies of this thread's open scopes, of every store.
  static void DropScopeCopies();
  std::shared_ptr<const ini::Document> LoadLocked(const std::string& path);
  // The file parsed into what filter keeps; not cached (nullptr as for Load).
  std::shared_ptr<const ini::Document> LoadPart(const std::string& path,
                                                const ProfileReadFilter& filter);
  CachedFile* Find(const FileState& state);
  void Remember(const FileState& state, std::shared_ptr<const std::string> bytes,
                std::shared_ptr<const ini::Document> doc, bool settled);
  bool Modify(const char* path, const Edit& edit);

  Clock clock_;
  mutable std::mutex mutex_;
  std::vector<CachedFile> cache_;
  std::string scratch_;  // the bytes of the last check, kept to spare an allocation per call
  std::uint64_t use_counter_ = 0;
  Counters counters_;
};

// How long after a file's last change (the later of its modification and change times) the
// times alone tell a later change apart: a file system's timestamps advance in steps, and two
// writes within one step leave the same times. On a local file system with sub-second times a
// change is stamped from the kernel's coarse clock (tick_ns is its step; 0 when unknown) or a
// finer one, never with an earlier time, so once the coarse clock has passed the file's times,
// every later change carries other ones. Two ticks and a millisecond leave room for a small
// step back of the clock; an unknown tick, or one no kernel has, gets a tenth of a second,
// which is also the most it takes. Whole-second times, and file systems whose times may come
// from another machine's clock, get two seconds.
std::int64_t SettleNanoseconds(std::int64_t mtime_ns, std::int64_t ctime_ns,
                               std::uint64_t file_system_type, std::int64_t tick_ns = 0);

// The step of the kernel's coarse wall clock, which stamps file times; 0 when it cannot be had.
std::int64_t CoarseTickNanoseconds();

// The store behind the functions of platform/profile.h.
ProfileStore& DefaultProfileStore();

}  // namespace velmor::platform
