// farm_export.cpp: the start's arguments read back and sorted for the engines, and the text
// pieces (YAML scalars, shell words, paths, URLs) both engines' files are made of.
#include "farm/farm_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/shell_word.h"
#include "launch/launch_layout.h"
#include "platform/file_access.h"

namespace velmor::farm {
namespace {

using launch::ArgumentPiece;
using launch::ArgumentSource;

// Regroups the pieces of a start's command line into options with their values, then sorts those
// into named parts such as machine, images and network, extra arguments passed on as they are, and
// notes on what was left out. OptionsOf feeds SortArguments, which first scans the options for the
// console's chardev and the key's drive, because its sorting pass depends on both. The other
// functions work on their own: they quote text for YAML, regular expressions and shell lines, and
// turn image paths into URLs or warnings. No changeable state outlives a call; results go into the
// return value or into strings and vectors the caller passes.
struct ImageOption {
  const char* option;
  const char* key;
};
// An option listed here is exported as an image under its key; one that is missing ends up among
// the extra arguments with its host path unchanged.
constexpr ImageOption kImageOptions[] = {
    {"-kernel", "kernel"}, {"-initrd", "ramdisk"}, {"-dtb", "dtb"},       {"-sd", "sd"},
    {"-hda", "hda"},       {"-hdb", "hdb"},        {"-pflash", "pflash"}, {"-bios", "bios"},
};

// A lone "-" counts as a value, not as an option.
bool IsOptionWord(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The catalog's text may put several options in one piece, and words of its own before them.
bool FromCatalog(ArgumentSource source) {
  return source == ArgumentSource::kSerial || source == ArgumentSource::kPeripheral;
}

// Matches the whole value only, so "stdio,id=con0" of a -chardev is not standard I/O here.
bool IsStdio(const std::string& value) { return value == "stdio" || value == "mon:stdio"; }

// "id=X" of a -chardev value.
std::string ChardevId(const std::string& value) {
  // Walks the comma-separated parts and returns the first id, so "socket,id=con0,server" gives
  // "con0". Without an id the result is empty, which SortArguments never matches, since it
  // compares only when the console names a chardev.
  std::size_t at = 0;
  while (at < value.size()) {
    std::size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    std::string part = value.substr(at, end - at);
    if (part.rfind("id=", 0) == 0) return part.substr(3);
    at = end + 1;
  }
  return std::string();
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// An option value's comma-separated fields (a doubled comma stays in its field).
std::vector<std::string> OptionFields(const std::string& value) {
  // Starts with one empty field, so the result is never empty and back() is valid from the first
  // character. For example "a,,b,c" gives "a,b" and "c".
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == ',' && i + 1 < value.size() && value[i + 1] == ',') {
      fields.back() += ',';
      // Skips the second comma of the pair, which would otherwise be read as a separator.
      ++i;
    } else if (value[i] == ',') {
      fields.emplace_back();
    } else {
      fields.back() += value[i];
    }
  }
  return fields;
}

bool Contains(const std::vector<std::string>& fields, const std::string& field) {
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

}  // namespace

// Rebuilds options from the pieces in their original order, which SortArguments needs to pair a
// network card with the backend after it. Each option keeps the source and slot of its piece.
std::vector<FarmOption> OptionsOf(const launch::EmulatorCommandLine& line) {
  std::vector<FarmOption> options;
  for (const ArgumentPiece& piece : line.pieces) {
    // The adapter's backend is the value of the network's last "-net".
    if (piece.source == ArgumentSource::kAdapter && !options.empty()) {
      // Joins the backend to the option before it: a network piece ending in a bare "-net"
      // followed by an adapter piece "user" becomes one "-net" option with the value "user".
      std::vector<std::string>& values = options.back().values;
      values.insert(values.end(), piece.arguments.begin(), piece.arguments.end());
      continue;
    }
    // The record's own pieces are one option and its value; the network's and the catalog's
    // hold several, each beginning with its option.
    const bool several = FromCatalog(piece.source) || piece.source == ArgumentSource::kNetwork;
    for (std::size_t i = 0; i < piece.arguments.size(); ++i) {
      const std::string& word = piece.arguments[i];
      // The first word of a piece is taken as an option whatever it looks like, so back() below
      // always has an entry. In a record's own piece a later word with a leading dash stays a
      // value, as a kernel command line may begin with one.
      if (i == 0 || (several && IsOptionWord(word))) {
        options.push_back(FarmOption{word, {}, piece.source, piece.slot});
      } else {
        options.back().values.push_back(word);
      }
    }
  }
  return options;
}

// An option without values reads as an empty string, so callers that must tell that from an empty
// value check the values themselves.
std::string FirstValue(const FarmOption& option) {
  return option.values.empty() ? std::string() : option.values.front();
}

// Returns null for an option that names no image; SortArguments uses this as its test as well as
// for the key.
const char* ImageKey(const std::string& option) {
  for (const ImageOption& image : kImageOptions) {
    if (option == image.option) return image.key;
  }
  return nullptr;
}

// Works in passes: the console's chardev and the key's drive are found first, since a -chardev or
// -device may stand before the option that refers to it. The sorting pass then takes the first
// matching branch, so the order of the branches matters.
FarmParts SortArguments(const FarmRun& run) {
  FarmParts parts;
  // Warnings already gathered for the run come first; those found here are added after them.
  parts.warnings = run.warnings;
  const std::vector<FarmOption> options = OptionsOf(run.command_line);
  // The first serial line is the console the engines read on their own line; the chardev it
  // names goes with it.
  std::string console_chardev;
  bool console_seen = false;
  for (const FarmOption& option : options) {
    if (option.option != "-serial") continue;
    const std::string value = FirstValue(option);
    // Only the first -serial counts: "chardev:con0" leaves "con0", the 8 characters of the prefix
    // being cut. A later serial line's chardev is not recorded and stays in the export.
    if (!console_seen && value.rfind("chardev:", 0) == 0) console_chardev = value.substr(8);
    console_seen = true;
  }

  // The board's key for `velmor run` (a disk of the file NAME.key and the device that shows it):
  // a farm's board runs no `velmor run`, and the engine's host has no key.
  const std::string key_file = "file=" + run.name + ".key";
  // Links the disk to its device: for a run named "lab", "-drive file=lab.key,if=none,id=k" sets
  // this to "k", and a -device with the field "drive=k" is then left out too. It stays empty when
  // there is no such drive or it has no id.
  std::string key_drive;
  for (const FarmOption& option : options) {
    const std::vector<std::string> fields = OptionFields(FirstValue(option));
    if (option.option == "-drive" && Contains(fields, key_file)) {
      for (const std::string& field : fields) {
        if (field.rfind("id=", 0) == 0) key_drive = field.substr(3);
      }
    }
  }
  bool serial_done = false;
  bool nic_done = false;
  std::set<std::string> image_keys;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string& option = options[i].option;
    const std::string value = FirstValue(options[i]);
    // Keeps an image option without a value out of the image list; it falls through to the extra
    // arguments instead.
    const bool has_value = !options[i].values.empty();
    if (option == "-M" || option == "-machine") {
      // A repeated option overwrites the earlier value here, as in the branches for the CPU,
      // memory and kernel command line, so the last one wins.
      parts.machine = value;
    } else if (option == "-cpu") {
      parts.cpu = value;
    } else if (option == "-m") {
      parts.memory = value;
    } else if (option == "-append") {
      parts.kernel_command_line = value;
    } else if (option == "-nographic") {
      // Both engines run the emulator without a display themselves.
    } else if (ImageKey(option) != nullptr && has_value) {
      // A second image of a kind gets a numbered key.
      std::string key = ImageKey(option);
      // Counts up from 2 until the key is free: two -hda options give "hda" and "hda2". The keys
      // in parts.images are therefore unique.
      for (int n = 2; image_keys.count(key) != 0; ++n) key = ImageKey(option) + std::to_string(n);
      image_keys.insert(key);
      parts.images.push_back({key, option, value});
    } else if (option == "-net" && !nic_done && value.rfind("nic", 0) == 0) {
      nic_done = true;
      parts.nic = value;
      if (i + 1 < options.size() && options[i + 1].option == "-net") {
        // Takes the -net right after the card as its backend and moves i past it, so that it is
        // not exported a second time among the extra arguments. A later -net gets no such
        // treatment and goes there whole.
        parts.net_backend = FirstValue(options[++i]);
      }
    } else if (option == "-serial" && !serial_done) {
      serial_done = true;
      // A console already on standard I/O needs no note, because the engine reads it there anyway.
      // Other consoles are replaced, and the user is told.
      if (!IsStdio(value)) {
        parts.left_out.push_back("-serial " + value +
                                 ": the console is the engine's own serial line");
        parts.warnings.push_back("the serial line " + Quote(value) +
                                 " is not exported: the engine reads the console on its own line" +
                                 (console_chardev.empty() ? ""
                                                          : " (the chardev '" + console_chardev +
                                                                "', its socket and any log "
                                                                "file, are left out too)"));
      }
    } else if (option == "-serial") {
      parts.left_out.push_back("-serial " + value + ": the engine takes one serial line only");
      parts.warnings.push_back("the serial line " + Quote(value) +
                               " is not exported: the engine's console is the only serial line");
    } else if ((option == "-drive" && Contains(OptionFields(value), key_file)) ||
               (option == "-device" && !key_drive.empty() &&
                Contains(OptionFields(value), "drive=" + key_drive))) {
      // Left out without a warning, as nothing the farm's board needs is lost; the note only
      // explains the gap.
      parts.left_out.push_back(option + " " + value +
                               ": the board's key for velmor run, which the engine's host lacks");
    } else if (option == "-chardev" && !console_chardev.empty() &&
               ChardevId(value) == console_chardev) {
      // The serial branch has already warned about this chardev, so only the note is added.
      parts.left_out.push_back("-chardev " + value + ": the console's chardev");
    } else if (IsStdio(value)) {
      // Catches other options that claim standard I/O, such as "-monitor stdio". The -serial
      // branches come earlier, so a serial line never gets here.
      parts.left_out.push_back(option + " " + value + ": standard I/O belongs to the engine");
      parts.warnings.push_back(Quote(option + " " + value) +
                               " is not exported: the engine keeps the emulator's standard I/O");
    } else {
      // Each entry holds one option followed by all its values, kept as separate words so that no
      // quoting is needed yet.
      parts.extra.push_back({option});
      parts.extra.back().insert(parts.extra.back().end(), options[i].values.begin(),
                                options[i].values.end());
    }
  }

  // A reference, so the edits below change the exported command line itself.
  std::string& line = parts.kernel_command_line;
  if (run.display) {
    parts.left_out.push_back("the display window: the engine runs the emulator without one");
    parts.warnings.push_back(
        "the configuration opens a display window; the engine runs the emulator without one, "
        "and the kernel's console=tty0 that goes with it is left out");
    // Removes the display console only from the very front, where the start puts it; the same text
    // further on is the record's own and stays. This runs before the trimming, which then clears
    // any blank left behind.
    if (line.rfind(launch::kGraphicConsole, 0) == 0)
      line.erase(0, std::strlen(launch::kGraphicConsole));
  }
  // The start puts a blank before the record's text even when no display console comes first;
  // the kernel ignores blanks at the ends, and the engines' files need not show them.
  std::size_t first = line.find_first_not_of(' ');
  // A line of blanks alone is erased entirely, as find_first_not_of then returns npos.
  line.erase(0, first == std::string::npos ? line.size() : first);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Runs after the sorting pass, so a CPU given on the command line takes precedence over the
  // machine's default.
  if (parts.cpu.empty() && !run.default_cpu.empty()) {
    parts.cpu = run.default_cpu;
    parts.left_out.push_back("cpu " + parts.cpu +
                             " is the machine's own, which the start gets "
                             "from QEMU by passing none");
  }
  return parts;
}

// Appends one YAML-style comment line per note at the caller's indent; an empty list leaves the
// text unchanged.
void AppendLeftOut(std::string& text, const std::vector<std::string>& left_out,
                   const std::string& indent) {
  for (const std::string& line : left_out) text += indent + "# " + line + "\n";
}

// Picks the simplest of three forms: plain, single-quoted, or double-quoted when there are control
// characters. An empty string is not plain and becomes ''.
std::string YamlScalar(const std::string& text) {
  bool plain = !text.empty();
  bool control = false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) control = true;
    // Bytes from 0x80 up pass, so UTF-8 text can stay unquoted.
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || c == '.' || c == '/' || c >= 0x80;
    if (!safe) plain = false;
  }
  // A plain word YAML would read as something else than a string.
  static const std::set<std::string> kReserved = {"true", "false", "yes", "no", "on",
                                                  "off",  "null",  "y",   "n",  "~"};
  // A leading digit, dot or dash forces quotes, so "512" or "1.0" stays a string and is not read
  // as a number. The test of plain comes first and guarantees that text[0] exists.
  if (plain && (kReserved.count(text) != 0 || text[0] == '-' || text[0] == '.' ||
                (text[0] >= '0' && text[0] <= '9'))) {
    plain = false;
  }
  if (plain) return text;
  if (!control) {
    std::string quoted = "'";
    // In single quotes YAML has one escape, the doubled quote: "it's" becomes 'it''s'. Backslashes
    // stand for themselves.
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
  }
  // Only double quotes allow escapes for control characters, so a newline is written as \x0a and
  // the scalar stays on one line.
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// Puts a backslash before each character with a special meaning, so the pattern matches the text
// itself: "a.b" becomes "a\.b", which no longer matches "axb".
std::string RegexLiteral(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (std::string("\\.^$|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

std::string ShellLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += common::ShellWord(argument);
  }
  return line;
}

// Tests for both Unix and Windows forms whatever the host, so a leading slash or backslash counts,
// and so does a drive letter with a colon, as in "C:/img".
bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

namespace {

std::string ForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Every byte but the unreserved ones and "/" as %XX.
std::string PercentEncoded(const std::string& path) {
  // Works byte by byte, so a UTF-8 character becomes several escapes, and a "%" already in the
  // path becomes "%25".
  std::string encoded;
  for (unsigned char c : path) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (safe) {
      encoded += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  return encoded;
}

}  // namespace

// Gives a path with forward slashes only: "./img\disk" under "/work/" becomes "/work/img/disk". An
// absolute path ignores work_dir. The text alone is changed; the disk is not consulted.
std::string PathFromWorkDir(const std::string& work_dir, const std::string& path) {
  if (IsAbsolutePath(path)) return ForwardSlashes(path);
  std::string dir = ForwardSlashes(work_dir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string relative = ForwardSlashes(path);
  while (relative.rfind("./", 0) == 0) relative.erase(0, 2);
  return dir + "/" + relative;
}

// Without a base the URL names the file on this machine; with one it names the file below the
// base, which must then serve the working directory's files under the same relative paths.
std::string ImageUrl(const FarmRun& run, const std::string& path, const std::string& url_base,
                     std::vector<std::string>& warnings) {
  if (url_base.empty()) {
    std::string absolute = PathFromWorkDir(run.work_dir, path);
    // A drive letter's path becomes file:///C:/...
    if (absolute[0] != '/') absolute = "/" + absolute;
    // "C:/img" arrives as "/C:/img" and is encoded to "/C%3A/img", so the escape to undo stands at
    // position 2.
    std::string encoded = PercentEncoded(absolute);
    // The drive's ":" stays as it is.
    if (encoded.size() >= 5 && encoded.compare(2, 3, "%3A") == 0) encoded.replace(2, 3, ":");
    return "file://" + encoded;
  }
  std::string base = url_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string relative = ForwardSlashes(path);
  if (IsAbsolutePath(path)) {
    // Keeps what follows the last slash or colon, so "C:\img\zImage" becomes "zImage". Files of
    // the same name from different directories therefore get the same URL.
    relative = relative.substr(relative.find_last_of("/:") + 1);
    warnings.push_back("the file " + Quote(path) +
                       " lies outside the working directory: the job fetches it from " + base +
                       "/ under its name " + Quote(relative));
  }
  while (relative.rfind("./", 0) == 0) relative.erase(0, 2);
  // Only the path is encoded; the base is used as the caller gave it, less its trailing slashes.
  return base + "/" + PercentEncoded(relative);
}

// Only adds a warning and never stops the export, since the file may still be put in place before
// the job runs.
void WarnAboutMissingImage(const FarmRun& run, const std::string& path,
                           std::vector<std::string>& warnings) {
  if (platform::ExistsFrom(run.work_dir, path)) return;
  warnings.push_back("the file " + Quote(path) +
                     " is not in the working directory (the start makes an image that has a "
                     "size; other files must be put there): the engine cannot fetch it yet");
}

}  // namespace velmor::farm
