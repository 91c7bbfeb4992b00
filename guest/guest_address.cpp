// guest_address.cpp: the guest's address from the kernel command line.
#include "guest/guest_address.h"

#include <optional>
#include <vector>

namespace velmor::guest {
namespace {

// Finds the guest's IPv4 address in a kernel command line. GuestAddressOf has KernelWords split
// the line, takes the last guest_ip= word or, without one, the last ip= word, and lets
// IsDottedIpv4 judge the value. The result holds either an address or a sentence on the problem,
// never both.
constexpr char kGuestIpName[] = "guest_ip=";
constexpr char kKernelIpName[] = "ip=";

// Quotes group but are not kept: a="b c" d gives the words a=b c and d. An unclosed quote runs to
// the end of the line.
std::vector<std::string> KernelWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      // Set for the quote itself, so that "" counts as an empty word.
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The value of the last word that starts with name.
std::optional<std::string> LastValue(const std::vector<std::string>& words, const char* name) {
  std::optional<std::string> value;
  const std::string prefix = name;
  for (const std::string& word : words) {
    // The name must open the word, so guest_ip= is not taken for ip=.
    if (word.compare(0, prefix.size(), prefix) == 0) value = word.substr(prefix.size());
  }
  return value;
}

}  // namespace

bool IsDottedIpv4(const std::string& text) {
  int parts = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find('.', at);
    const std::string part = text.substr(at, end == std::string::npos ? end : end - at);
    // At most three digits keep value within 999, so it cannot overflow; a trailing dot leaves an
    // empty part and is refused.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return parts == 4;
}

GuestAddress GuestAddressOf(const std::string& kernel_command_line) {
  const std::vector<std::string> words = KernelWords(kernel_command_line);
  // A guest_ip= that is no address ends the search with a problem: ip= is not tried in its place.
  if (auto guest_ip = LastValue(words, kGuestIpName)) {
    if (IsDottedIpv4(*guest_ip)) return {*guest_ip, ""};
    return {"", "its kernel command line's guest_ip=" + *guest_ip + " is no IPv4 address"};
  }
  if (auto kernel_ip = LastValue(words, kKernelIpName)) {
    // Without a colon, find gives npos and the whole value is kept: "dhcp" stays "dhcp" and is
    // refused below.
    const std::string client = kernel_ip->substr(0, kernel_ip->find(':'));
    if (IsDottedIpv4(client)) return {client, ""};
    return {"",
            "its kernel command line's ip=" + *kernel_ip + " names no fixed address for the guest"};
  }
  return {"",
          "its kernel command line names no guest address (guest_ip=ADDRESS or "
          "ip=ADDRESS:...)"};
}

}  // namespace velmor::guest
