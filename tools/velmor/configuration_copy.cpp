// configuration_copy.cpp: the renames and the moved guest address of a copied configuration.
#include "tools/velmor/configuration_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "netadapter/adapter_address.h"
#include "tools/velmor/fields.h"

namespace velmor::tool {
namespace {

constexpr char kWordEnds[] = ",=:;/\\\" \t";
constexpr char kNameEnds[] = ".-_";
constexpr char kGuestIpName[] = "guest_ip=";

// strchr would find the terminating NUL of its list.
bool IsWordEnd(char c) { return c != '\0' && std::strchr(kWordEnds, c) != nullptr; }
bool IsNameEnd(char c) { return c != '\0' && std::strchr(kNameEnds, c) != nullptr; }

std::string Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

void RenameField(EmulatorOptions* record, const Field& field, const std::string& from,
                 const std::string& to) {
  std::string renamed = RenamedAfter(FieldValue(*record, field), from, to);
  // A value that no longer fits its field keeps the original's name; the caller sees the clash
  // in what the copy then shares.
  SetField(record, field, renamed);
}

}  // namespace

std::string RenamedAfter(const std::string& value, const std::string& from, const std::string& to) {
  if (from.empty()) return value;
  std::string out;
  std::size_t at = 0;
  while (at < value.size()) {
    const bool word_start = at == 0 || IsWordEnd(value[at - 1]);
    if (word_start && value.compare(at, from.size(), from) == 0) {
      const std::size_t after = at + from.size();
      const bool named =
          after == value.size() || IsWordEnd(value[after]) || IsNameEnd(value[after]);
      if (named) {
        out += to;
        at = after;
        continue;
      }
    }
    out += value[at++];
  }
  return out;
}

void RenameFilesAfter(EmulatorOptions* record, const std::string& from, const std::string& to) {
  for (const char* name : {"sd_file", "hd_file", "ser_param"}) {
    RenameField(record, *FindField(name), from, to);
  }
  for (unsigned slot = 0; slot < sizeof record->peri_slots / sizeof record->peri_slots[0]; ++slot) {
    RenameField(record, PeripheralField(slot, true), from, to);
  }
}

std::string MovedGuestAddress(const std::string& knlcmd, const std::string& host_address,
                              const std::string& mask) {
  std::optional<std::uint32_t> host = netadapter::ParseDottedIpv4(host_address);
  std::optional<std::uint32_t> bits = netadapter::ParseDottedIpv4(mask);
  if (!host || !bits) return knlcmd;
  std::string out = knlcmd;
  const std::size_t name_size = std::strlen(kGuestIpName);
  for (std::size_t at = out.find(kGuestIpName); at != std::string::npos;
       at = out.find(kGuestIpName, at + 1)) {
    if (at > 0 && out[at - 1] != ' ' && out[at - 1] != '\t') continue;
    const std::size_t begin = at + name_size;
    const std::size_t end = std::min(out.find_first_of(" \t", begin), out.size());
    std::optional<std::uint32_t> guest =
        netadapter::ParseDottedIpv4(out.substr(begin, end - begin));
    if (!guest) continue;
    out.replace(begin, end - begin, Dotted((*host & *bits) | (*guest & ~*bits)));
  }
  return out;
}

}  // namespace velmor::tool
