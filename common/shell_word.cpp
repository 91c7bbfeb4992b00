// shell_word.cpp: POSIX shell quoting of one word.
#include "common/shell_word.h"

namespace velmor::common {

namespace {

constexpr char kPlainCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";

}  // namespace

std::string ShellWord(const std::string& argument) {
  if (!argument.empty() && argument.find_first_not_of(kPlainCharacters) == std::string::npos) {
    return argument;
  }
  std::string word = "'";
  for (char c : argument) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace velmor::common
