// folded_name_table.h: the first position of each name in a list, ASCII letters without case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmor::platform::ini {

inline char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are mostly spelt alike: only bytes that differ are folded.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

inline std::uint32_t FoldedHash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(FoldAscii(c));
    hash *= 16777619u;
  }
  // The low bits pick the slot: mixed so that names alike but for their last letters spread.
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  hash *= 0xC2B2AE35u;
  hash ^= hash >> 16;
  return hash;
}

// An open-addressed table of positions in a list that the caller owns: it keeps no names, and
// reads the name at a position through name_at(position) whenever it compares one. So a table
// stays right only while the names at the positions it holds are unchanged; it is small and
// built without an allocation per name.
class FoldedNameTable {
 public:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  // The position whose name equals name without case; kNotFound when there is none.
  template <typename NameAt>
  std::size_t Find(std::string_view name, const NameAt& name_at) const {
    if (slots_.empty()) return kNotFound;
    const std::uint32_t hash = FoldedHash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.position == 0) return kNotFound;
      if (slot.hash == hash && EqualFolded(name_at(slot.position - 1), name)) {
        return slot.position - 1;
      }
    }
  }

  // Adds position under its name, unless an earlier position has that name already: the first
  // one stays.
  template <typename NameAt>
  void Insert(std::size_t position, const NameAt& name_at) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const std::string_view name = name_at(position);
    const std::uint32_t hash = FoldedHash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.position == 0) {
        slot.position = static_cast<std::uint32_t>(position + 1);
        slot.hash = hash;
        ++used_;
        return;
      }
      if (slot.hash == hash && EqualFolded(name_at(slot.position - 1), name)) return;
    }
  }

  // Room for count names without growing.
  void Reserve(std::size_t count) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    if (size > slots_.size()) Rehash(size);
  }

 private:
  struct Slot {
    std::uint32_t position = 0;  // position + 1; 0 for an empty slot
    std::uint32_t hash = 0;
  };

  void Grow() { Rehash(slots_.empty() ? 16 : slots_.size() * 2); }
  void Rehash(std::size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    const std::size_t mask = size - 1;
    for (const Slot& slot : old) {
      if (slot.position == 0) continue;
      std::size_t at = slot.hash & mask;
      while (slots_[at].position != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace velmor::platform::ini
