// template_text.cpp: template filling and quoting of command-line values.
#include "launch/template_text.h"

#include "platform/text.h"
#include "process/command_line.h"

namespace velmor::launch {

std::string FillTemplateWith(const std::string& template_text, const ValueWriter& write) {
  std::string filled;
  bool value_used = false;
  std::size_t pos = 0;
  while (pos < template_text.size()) {
    const std::size_t length =
        platform::CharLength(template_text.data() + pos, template_text.size() - pos);
    if (length == 1 && template_text[pos] == '%' && pos + 1 < template_text.size()) {
      const char next = template_text[pos + 1];
      if (next == '%') {
        filled.push_back('%');
        pos += 2;
        continue;
      }
      if (next == 's' && !value_used) {
        filled += write(filled, template_text.substr(pos + 2));
        value_used = true;
        pos += 2;
        continue;
      }
    }
    filled.append(template_text, pos, length);
    pos += length;
  }
  return filled;
}

std::string FillTemplate(const std::string& template_text, const std::string& value) {
  return FillTemplateWith(template_text,
                          [&value](const std::string&, const std::string&) { return value; });
}

namespace {

// Whether the last character is a '\' of its own, not the second byte of a double-byte one.
bool EndsInBackslash(const std::string& value) {
  std::size_t pos = 0;
  std::size_t last = 0;
  while (pos < value.size()) {
    last = platform::CharLength(value.data() + pos, value.size() - pos);
    pos += last;
  }
  return last == 1 && value.back() == '\\';
}

}  // namespace

std::string QuotedValue(const std::string& value) {
  if (value.find('"') == std::string::npos && !EndsInBackslash(value)) return '"' + value + '"';
  const std::string quoted = process::QuoteArgument(value);
  if (quoted != value) return quoted;
  // QuoteArgument leaves a value without blanks bare; here it is quoted all the same, and the
  // backslashes at its end are doubled so that the closing quote stays a quote.
  std::size_t trailing = 0;
  while (trailing < value.size() && value[value.size() - 1 - trailing] == '\\') ++trailing;
  return '"' + value + std::string(trailing, '\\') + '"';
}

std::string DoubleCommas(const std::string& value) {
  std::string doubled;
  doubled.reserve(value.size());
  for (char c : value) {
    doubled.push_back(c);
    if (c == ',') doubled.push_back(',');
  }
  return doubled;
}

}  // namespace velmor::launch
