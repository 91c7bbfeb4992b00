// extended_expression.h: POSIX extended regular expressions, matched without recursion, so a
// line of any length is searched in steps bounded by the expression's size alone, with the same
// answers on every platform.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <vector>

namespace velmor::board {

// The greatest count of a repeat {m,n}, as POSIX's RE_DUP_MAX.
inline constexpr int kMaxRepeatCount = 255;

class ExtendedExpression {
 public:
  // text compiled; nullopt, with *why saying what is wrong and where, when it is none. Taken:
  // ordinary characters, '.', bracket expressions (ranges, '^', [:class:], [=c=], [.c.]), '^'
  // and '$', ( ) groups, '|', and the repeats * + ? {m} {m,} {m,n}; '\' before a character
  // other than a letter or digit stands for that character. A ')' without its '(', a repeat
  // with nothing before it and a '\' before a letter or digit are refused rather than guessed.
  static std::optional<ExtendedExpression> Compile(const std::string& text, std::string* why);

  // Whether some part of text matches, as grep finds a line. Bytes are characters.
  bool Search(const std::string& text) const;

  enum class Op { kByte, kSet, kAny, kSplit, kJump, kLineStart, kLineEnd, kMatch };
  struct Instruction {
    Op op = Op::kMatch;
    unsigned char byte = 0;
    int set = 0;
    // Relative to this instruction: kJump goes to next; kSplit to both.
    int next = 1;
    int other = 1;
  };

 private:
  std::vector<Instruction> program_;
  std::vector<std::bitset<256>> sets_;
};

}  // namespace velmor::board
