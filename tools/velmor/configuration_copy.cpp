// configuration_copy.cpp: the renames and the moved guest address of a copied configuration.
#include "tools/velmor/configuration_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "launch/adapter_networks.h"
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

// "" when renamed (or nothing to rename), else why the renamed value cannot be stored.
std::string RenameField(EmulatorOptions* record, const Field& field, const std::string& from,
                        const std::string& to) {
  const std::string value = FieldValue(*record, field);
  const std::string renamed = RenamedAfter(value, from, to);
  if (renamed == value) return std::string();
  return SetField(record, field, renamed);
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

std::string RenameFilesAfter(EmulatorOptions* record, const std::string& from,
                             const std::string& to) {
  std::vector<Field> fields;
  for (const char* name : {"sd_file", "hd_file", "ser_param"}) fields.push_back(*FindField(name));
  for (unsigned slot = 0; slot < sizeof record->peri_slots / sizeof record->peri_slots[0]; ++slot) {
    fields.push_back(PeripheralField(slot, true));
  }
  for (const Field& field : fields) {
    std::string why = RenameField(record, field, from, to);
    if (!why.empty()) return why;
  }
  return std::string();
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
    out.replace(begin, end - begin, launch::DottedIpv4((*host & *bits) | (*guest & ~*bits)));
  }
  return out;
}

}  // namespace velmor::tool
