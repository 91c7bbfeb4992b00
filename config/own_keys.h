// own_keys.h: the keys of a configuration's section that the record does not carry, listed once.
// A load of the record ignores them, a save of the record (a host's too) writes only the record's
// keys and so leaves them, a move of the configuration takes them along; show prints them, set
// and new take them, fields describes them, and new --from copies those marked so.
#pragma once

#include <cstring>

namespace velmor::config {

// The configuration's own host-side adapter address and mask; without them the adapter takes
// "ip" and "mask" of "tap_default".
inline constexpr char kTapIpKey[] = "tap_ip";
inline constexpr char kTapMaskKey[] = "tap_mask";
// Read by the exports to test farms (which must know when the board is up): the prompt of the
// shell the board gives on its console, and for a board without a shell the text its console
// shows once it runs.
inline constexpr char kShellPromptKey[] = "shell_prompt";
inline constexpr char kReadyTextKey[] = "ready_text";
// "1": the stop saves the running board's state and the next start restores it.
inline constexpr char kQuickBootKey[] = "quick_boot";
// Written by the start beside the adapter name it assigned itself: that name, so that it may
// assign another when that adapter is gone while tap still holds it. A name the user gave, or
// one a save put in tap later, is not the mark's, and is never assigned anew.
inline constexpr char kTapAssignedKey[] = "tap_assigned";

// What a value of the key must be; "" is always taken, and set deletes the key with it.
enum class OwnKeyValue {
  kAddress,  // a dotted IPv4 address
  kMask,     // a dotted IPv4 mask: ones, then zeros
  kFlag,     // "0" or "1"
  kText,     // any text the store keeps
};

struct OwnKey {
  const char* key;
  OwnKeyValue value;
  bool settable;  // set and new take it; else only the start writes it
  bool copied;    // new --from copies it (an adapter's own record stays with that adapter)
  const char* unit;
  const char* meaning;
  const char* command_line;
};

// In the order show prints them.
inline constexpr OwnKey kOwnKeys[] = {
    {kTapIpKey, OwnKeyValue::kAddress, true, true, "an IPv4 address",
     "Kept in the configuration's section, not in the record: the host side's address of its "
     "adapter. Empty or missing: \"ip\" of [tap_default].",
     "nothing; the adapter gets the address before the start"},
    {kTapMaskKey, OwnKeyValue::kMask, true, true, "an IPv4 network mask",
     "Kept in the configuration's section, not in the record: the mask that goes with tap_ip. "
     "Empty or missing: \"mask\" of [tap_default].",
     "nothing"},
    {kShellPromptKey, OwnKeyValue::kText, true, true, "text",
     "Kept in the configuration's section, not in the record: the prompt of the shell the "
     "board gives on its console, for the test-farm exports.",
     "nothing"},
    {kReadyTextKey, OwnKeyValue::kText, true, true, "text",
     "Kept in the configuration's section, not in the record: what the console of a board "
     "without a shell shows once it runs, for the test-farm exports.",
     "nothing"},
    {kQuickBootKey, OwnKeyValue::kFlag, true, true, "0 or 1",
     "Kept in the configuration's section, not in the record: 1 to have the stop save the "
     "board's state and the next start restore it.",
     "nothing"},
    {kTapAssignedKey, OwnKeyValue::kText, false, false, "an adapter name",
     "Kept in the configuration's section, not in the record, and written by the start: the "
     "adapter name it assigned itself and stored in tap. While tap holds that name and the "
     "adapter is gone, the next start assigns one again.",
     "nothing"},
};

// The entry of key (byte for byte, as set takes a field's name), or nullptr for any other key.
inline const OwnKey* FindOwnKey(const char* key) {
  for (const OwnKey& own : kOwnKeys) {
    if (std::strcmp(own.key, key) == 0) return &own;
  }
  return nullptr;
}

}  // namespace velmor::config
