// configuration_copy.cpp: the renames and the moved guest address of a copied configuration.
#include "tools/velmor/configuration_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "launch/adapter_networks.h"
#include "launch/command_line.h"
#include "launch/serial_line.h"
#include "netadapter/adapter_address.h"
#include "tools/velmor/fields.h"

namespace velmor::tool {
namespace {

constexpr char kWordEnds[] = ",=:;/\\\" \t";
constexpr char kNameEnds[] = ".-_";
constexpr char kGuestIpName[] = "guest_ip=";
// The ports a copy's console may be moved to: past the system's own (below 1024).
constexpr unsigned long kFirstFreePort = 1024;
constexpr unsigned long kLastPort = 65535;

// strchr would find the terminating NUL of its list.
bool IsWordEnd(char c) { return c != '\0' && std::strchr(kWordEnds, c) != nullptr; }
bool IsNameEnd(char c) { return c != '\0' && std::strchr(kNameEnds, c) != nullptr; }

// value with every word that is word replaced by to.
std::string ReplacedWord(const std::string& value, const std::string& word, const std::string& to) {
  std::string out;
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t after = at + word.size();
    if ((at == 0 || IsWordEnd(value[at - 1])) && value.compare(at, word.size(), word) == 0 &&
        (after == value.size() || IsWordEnd(value[after]))) {
      out += to;
      at = after;
      continue;
    }
    out += value[at++];
  }
  return out;
}

// The port number of text, which holds decimal digits alone; nothing otherwise.
std::optional<unsigned long> PortNumber(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long number = std::stoul(text);
  if (number == 0 || number > kLastPort) return std::nullopt;
  return number;
}

// The serial line's field and every peripheral slot's value.
std::vector<Field> SerialAndPeripheralFields(const EmulatorOptions& record) {
  std::vector<Field> fields = {*FindField("ser_param")};
  for (unsigned slot = 0; slot < sizeof record.peri_slots / sizeof record.peri_slots[0]; ++slot) {
    fields.push_back(PeripheralField(slot, true));
  }
  return fields;
}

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
  std::vector<Field> fields = {*FindField("sd_file"), *FindField("hd_file")};
  for (const Field& field : SerialAndPeripheralFields(*record)) fields.push_back(field);
  for (const Field& field : fields) {
    std::string why = RenameField(record, field, from, to);
    if (!why.empty()) return why;
  }
  return std::string();
}

std::string ConsolePortOf(const config::CIni& ini, const EmulatorOptions& record) {
  const launch::SerialLine line = launch::SerialLineOf(launch::EmulatorCommandLineOf(ini, record));
  if (!line.has_socket || !line.socket.path.empty()) return std::string();
  return line.socket.port;
}

std::string NextFreePort(const std::string& port, const std::vector<std::string>& used) {
  const std::optional<unsigned long> from = PortNumber(port);
  if (!from) return std::string();
  std::vector<unsigned long> taken;
  for (const std::string& text : used) {
    if (std::optional<unsigned long> number = PortNumber(text)) taken.push_back(*number);
  }
  unsigned long next = *from;
  for (;;) {
    next = next >= kLastPort ? kFirstFreePort : next + 1;
    if (next == *from) return std::string();
    if (std::find(taken.begin(), taken.end(), next) == taken.end()) return std::to_string(next);
  }
}

std::string RenumberPort(EmulatorOptions* record, const std::string& port, const std::string& to) {
  for (const Field& field : SerialAndPeripheralFields(*record)) {
    const std::string value = FieldValue(*record, field);
    const std::string renumbered = ReplacedWord(value, port, to);
    if (renumbered == value) continue;
    const std::string why = SetField(record, field, renumbered);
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
