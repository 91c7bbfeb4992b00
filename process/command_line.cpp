// command_line.cpp: the Windows C runtime's argument rules, one way and back.
#include "process/command_line.h"

#include <cstddef>

namespace velmor::process {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool NeedsQuotes(const std::string& value) {
  if (value.empty()) return true;
  // Newline and vertical tab split nothing, but a value holding them is quoted all the same so
  // that it reads as one argument wherever the text is shown.
  return value.find_first_of(" \t\n\v\"") != std::string::npos;
}

}  // namespace

std::string EscapeInsideQuotes(const std::string& value, bool quote_follows) {
  std::string escaped;
  escaped.reserve(value.size() + 2);
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < value.size() && value[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i == value.size()) {
      // A closing quote after them: every backslash must stand for itself.
      escaped.append(quote_follows ? backslashes * 2 : backslashes, '\\');
      break;
    }
    if (value[i] == '"') {
      escaped.append(backslashes * 2 + 1, '\\');
    } else {
      escaped.append(backslashes, '\\');
    }
    escaped.push_back(value[i]);
  }
  return escaped;
}

std::string QuoteArgument(const std::string& value) {
  if (!NeedsQuotes(value)) return value;
  return '"' + EscapeInsideQuotes(value, true) + '"';
}

bool QuotingOpenAtEnd(const std::string& text) {
  bool in_quotes = false;
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    if (text[i] == '\\') {
      std::size_t run_end = i;
      while (run_end < size && text[run_end] == '\\') ++run_end;
      // An odd run makes the quote after it a plain character; an even one lets it act.
      i = (run_end < size && text[run_end] == '"' && (run_end - i) % 2 == 1) ? run_end + 1
                                                                             : run_end;
      continue;
    }
    if (text[i] == '"') {
      if (in_quotes && i + 1 < size && text[i + 1] == '"') {
        i += 2;
      } else {
        in_quotes = !in_quotes;
        ++i;
      }
      continue;
    }
    ++i;
  }
  return in_quotes;
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t size = text.size();
  for (;;) {
    while (i < size && IsBlank(text[i])) ++i;
    if (i == size) break;
    std::string argument;
    bool in_quotes = false;
    while (i < size) {
      char c = text[i];
      if (IsBlank(c) && !in_quotes) break;
      if (c == '\\') {
        std::size_t run_end = i;
        while (run_end < size && text[run_end] == '\\') ++run_end;
        std::size_t backslashes = run_end - i;
        if (run_end < size && text[run_end] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument.push_back('"');
            i = run_end + 1;
          } else {
            i = run_end;  // the quote acts as a quote on the next round
          }
        } else {
          argument.append(backslashes, '\\');
          i = run_end;
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes a doubled quote is one literal quote and quoting goes on (the C
        // runtime's rule, which CommandLineToArgvW does not share).
        if (in_quotes && i + 1 < size && text[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
        } else {
          in_quotes = !in_quotes;
          ++i;
        }
        continue;
      }
      argument.push_back(c);
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace velmor::process
