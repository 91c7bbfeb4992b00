// extended_expression.cpp: a Thompson automaton. The expression is compiled into a program of
// relocatable pieces (every jump is relative), and a search runs all of the program's threads
// side by side over the text, one byte at a time, with an explicit stack for the jumps: no step
// recurses, and no line is too long.
#include "board/extended_expression.h"

#include <cstddef>

namespace velmor::board {

namespace {

using Op = ExtendedExpression::Op;
using Instruction = ExtendedExpression::Instruction;
using Piece = std::vector<Instruction>;
using ByteSet = std::bitset<256>;

// Bounds that keep a compiled expression small: instructions, and groups inside groups (the
// parser's own depth).
constexpr std::size_t kMaxInstructions = 1 << 16;
constexpr int kMaxNesting = 200;

struct Refusal {
  std::string why;
};

Instruction Make(Op op, int next = 1, int other = 1) {
  Instruction instruction;
  instruction.op = op;
  instruction.next = next;
  instruction.other = other;
  return instruction;
}

void Append(Piece& to, const Piece& piece) {
  if (to.size() + piece.size() > kMaxInstructions) {
    throw Refusal{"it is too large once its repeats are written out (at most " +
                  std::to_string(kMaxInstructions) + " steps)"};
  }
  to.insert(to.end(), piece.begin(), piece.end());
}

int Size(const Piece& piece) { return static_cast<int>(piece.size()); }

// piece?  : split to the piece or past it.
Piece Optional(const Piece& piece) {
  Piece result{Make(Op::kSplit, 1, Size(piece) + 1)};
  Append(result, piece);
  return result;
}

// piece*  : split to the piece or past it; the piece jumps back to the split.
Piece Star(const Piece& piece) {
  Piece result{Make(Op::kSplit, 1, Size(piece) + 2)};
  Append(result, piece);
  result.push_back(Make(Op::kJump, -(Size(piece) + 1)));
  return result;
}

// piece{min,max}, max < 0 for no bound. Written out: min copies, then a star or max - min
// optional copies (a boolean search needs no nesting of those).
Piece Repeat(const Piece& piece, int min, int max) {
  Piece result;
  for (int i = 0; i < min; ++i) Append(result, piece);
  if (max < 0) {
    Append(result, Star(piece));
  } else {
    const Piece optional = Optional(piece);
    for (int i = min; i < max; ++i) Append(result, optional);
  }
  return result;
}

// a|b|...  : a split before each alternative but the last, a jump past the rest after each.
Piece Alternatives(const std::vector<Piece>& pieces) {
  Piece result;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    int rest = 0;  // the size of what follows this alternative's jump
    for (std::size_t j = i + 1; j < pieces.size(); ++j) {
      rest += Size(pieces[j]) + (j + 1 < pieces.size() ? 2 : 0);
    }
    if (i + 1 < pieces.size()) {
      result.push_back(Make(Op::kSplit, 1, Size(pieces[i]) + 2));
      Append(result, pieces[i]);
      result.push_back(Make(Op::kJump, rest + 1));
    } else {
      Append(result, pieces[i]);
    }
  }
  return result;
}

// The classes over ASCII, whatever the locale: the same answers on every platform.
bool InClass(const std::string& name, int c, bool* known) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > ' ' && c < 0x7f;
  *known = true;
  if (name == "alpha") return upper || lower;
  if (name == "digit") return digit;
  if (name == "alnum") return upper || lower || digit;
  if (name == "upper") return upper;
  if (name == "lower") return lower;
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "punct") return graph && !upper && !lower && !digit;
  if (name == "print") return graph || c == ' ';
  if (name == "graph") return graph;
  if (name == "cntrl") return c < ' ' || c == 0x7f;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  *known = false;
  return false;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAsciiAlnum(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class Parser {
 public:
  Parser(const std::string& text, std::vector<ByteSet>* sets) : text_(text), sets_(sets) {}

  Piece Whole() {
    Piece piece = Alternation(0);
    if (at_ < text_.size()) {
      // Only an unmatched ')' stops an alternation before the end.
      throw Refusal{"the ')' at " + Where(at_) +
                    " closes no '(' (write \\) for the character itself)"};
    }
    return piece;
  }

 private:
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return text_[at_]; }
  std::string Where(std::size_t at) const { return "character " + std::to_string(at + 1); }

  Piece Alternation(int depth) {
    if (depth > kMaxNesting) {
      throw Refusal{"its groups are nested more than " + std::to_string(kMaxNesting) + " deep"};
    }
    std::vector<Piece> alternatives{Branch(depth)};
    while (!AtEnd() && Peek() == '|') {
      ++at_;
      alternatives.push_back(Branch(depth));
    }
    return alternatives.size() == 1 ? alternatives.front() : Alternatives(alternatives);
  }

  Piece Branch(int depth) {
    Piece branch;
    while (!AtEnd() && Peek() != '|' && Peek() != ')') Append(branch, Repeated(depth));
    return branch;
  }

  Piece Repeated(int depth) {
    Piece piece = Atom(depth);
    while (!AtEnd()) {
      const char c = Peek();
      if (c == '*') {
        ++at_;
        piece = Star(piece);
      } else if (c == '+') {
        ++at_;
        piece = Repeat(piece, 1, -1);
      } else if (c == '?') {
        ++at_;
        piece = Optional(piece);
      } else if (c == '{') {
        int min = 0;
        int max = 0;
        Bound(&min, &max);
        piece = Repeat(piece, min, max);
      } else {
        break;
      }
    }
    return piece;
  }

  int Number(std::size_t start) {
    int value = 0;
    bool any = false;
    while (!AtEnd() && IsAsciiDigit(Peek())) {
      value = value * 10 + (Peek() - '0');
      if (value > kMaxRepeatCount) {
        throw Refusal{"the repeat at " + Where(start) + " counts more than " +
                      std::to_string(kMaxRepeatCount)};
      }
      ++at_;
      any = true;
    }
    return any ? value : -1;
  }

  // {m}, {m,}, {m,n}.
  void Bound(int* min, int* max) {
    const std::size_t start = at_;
    ++at_;
    const std::string wrong = "the '{' at " + Where(start) +
                              " starts no repeat {m}, {m,} or {m,n} (write \\{ for the "
                              "character itself)";
    *min = Number(start);
    if (*min < 0) throw Refusal{wrong};
    *max = *min;
    if (!AtEnd() && Peek() == ',') {
      ++at_;
      *max = Number(start);
    }
    if (AtEnd() || Peek() != '}') throw Refusal{wrong};
    ++at_;
    if (*max >= 0 && *max < *min) {
      throw Refusal{"the repeat at " + Where(start) + " has its larger count first"};
    }
  }

  Piece Atom(int depth) {
    const std::size_t start = at_;
    const char c = Peek();
    ++at_;
    switch (c) {
      case '(': {
        Piece group = Alternation(depth + 1);
        if (AtEnd()) throw Refusal{"the '(' at " + Where(start) + " is not closed"};
        ++at_;
        return group;
      }
      case '*':
      case '+':
      case '?':
      case '{':
        throw Refusal{std::string("the '") + c + "' at " + Where(start) +
                      " repeats nothing (write \\" + c + " for the character itself)"};
      case '^':
        return Piece{Make(Op::kLineStart)};
      case '$':
        return Piece{Make(Op::kLineEnd)};
      case '.':
        return Piece{Make(Op::kAny)};
      case '[':
        return Bracket(start);
      case '\\': {
        if (AtEnd()) throw Refusal{"it ends in a '\\' that escapes nothing"};
        const char escaped = Peek();
        if (IsAsciiAlnum(escaped)) {
          throw Refusal{std::string("'\\") + escaped + "' at " + Where(start) +
                        " is no part of extended expressions (for a class of characters write "
                        "a bracket expression such as [0-9] or [[:space:]])"};
        }
        ++at_;
        return Literal(escaped);
      }
      default:
        return Literal(c);
    }
  }

  static Piece Literal(char c) {
    Instruction instruction = Make(Op::kByte);
    instruction.byte = static_cast<unsigned char>(c);
    return Piece{instruction};
  }

  // One character of a bracket expression: itself, or a [.c.] or [=c=] that names one.
  int BracketCharacter(std::size_t start) {
    if (Peek() == '[' && at_ + 1 < text_.size() &&
        (text_[at_ + 1] == '.' || text_[at_ + 1] == '=')) {
      const char kind = text_[at_ + 1];
      const std::size_t close = text_.find(std::string(1, kind) + "]", at_ + 2);
      if (close == std::string::npos || close != at_ + 3) {
        throw Refusal{"the bracket expression at " + Where(start) + " names a '[" + kind +
                      "' element that is not one character closed by '" + kind + "]'"};
      }
      const int c = static_cast<unsigned char>(text_[at_ + 2]);
      at_ = close + 2;
      return c;
    }
    return static_cast<unsigned char>(text_[at_++]);
  }

  Piece Bracket(std::size_t start) {
    ByteSet set;
    bool negated = false;
    const std::string unclosed = "the '[' at " + Where(start) + " is not closed by ']'";
    if (!AtEnd() && Peek() == '^') {
      negated = true;
      ++at_;
    }
    bool first = true;
    for (;;) {
      if (AtEnd()) throw Refusal{unclosed};
      if (Peek() == ']' && !first) {
        ++at_;
        break;
      }
      first = false;
      if (Peek() == '[' && at_ + 1 < text_.size() && text_[at_ + 1] == ':') {
        const std::size_t close = text_.find(":]", at_ + 2);
        if (close == std::string::npos) throw Refusal{unclosed};
        const std::string name = text_.substr(at_ + 2, close - at_ - 2);
        bool known = true;
        for (int c = 0; c < 256 && known; ++c) {
          if (InClass(name, c, &known)) set.set(static_cast<std::size_t>(c));
        }
        if (!known) {
          throw Refusal{"the class [:" + name + ":] at " + Where(at_) +
                        " is none of alpha, digit, alnum, upper, lower, space, blank, punct, "
                        "print, graph, cntrl, xdigit"};
        }
        at_ = close + 2;
        continue;
      }
      const int low = BracketCharacter(start);
      int high = low;
      if (!AtEnd() && Peek() == '-' && at_ + 1 < text_.size() && text_[at_ + 1] != ']') {
        ++at_;
        high = BracketCharacter(start);
        if (high < low) {
          throw Refusal{"the range in the bracket expression at " + Where(start) +
                        " ends before it begins"};
        }
      }
      for (int c = low; c <= high; ++c) set.set(static_cast<std::size_t>(c));
    }
    if (negated) set.flip();
    sets_->push_back(set);
    Instruction instruction = Make(Op::kSet);
    instruction.set = static_cast<int>(sets_->size() - 1);
    return Piece{instruction};
  }

  const std::string& text_;
  std::vector<ByteSet>* sets_;
  std::size_t at_ = 0;
};

// The threads of one step: each instruction at most once, in the order they were added.
class ThreadList {
 public:
  explicit ThreadList(std::size_t size) : mark_(size, 0) {}

  void Clear() {
    ++generation_;
    threads_.clear();
  }
  // False when pc is in the list already.
  bool Mark(int pc) {
    if (mark_[static_cast<std::size_t>(pc)] == generation_) return false;
    mark_[static_cast<std::size_t>(pc)] = generation_;
    return true;
  }
  void Add(int pc) { threads_.push_back(pc); }
  const std::vector<int>& threads() const { return threads_; }

 private:
  std::vector<unsigned> mark_;
  unsigned generation_ = 1;
  std::vector<int> threads_;
};

}  // namespace

std::optional<ExtendedExpression> ExtendedExpression::Compile(const std::string& text,
                                                              std::string* why) {
  ExtendedExpression expression;
  try {
    Parser parser(text, &expression.sets_);
    expression.program_ = parser.Whole();
  } catch (const Refusal& refusal) {
    *why = refusal.why;
    return std::nullopt;
  }
  expression.program_.push_back(Make(Op::kMatch));
  return expression;
}

bool ExtendedExpression::Search(const std::string& text) const {
  const std::size_t size = program_.size();
  ThreadList current(size);
  ThreadList next(size);
  std::vector<int> stack;
  // Follows the jumps and assertions from pc at position at; the byte-taking instructions
  // reached go into list. True when the match is reached.
  auto add = [&](ThreadList& list, int first, std::size_t at) {
    stack.assign(1, first);
    while (!stack.empty()) {
      const int pc = stack.back();
      stack.pop_back();
      if (!list.Mark(pc)) continue;
      const Instruction& instruction = program_[static_cast<std::size_t>(pc)];
      switch (instruction.op) {
        case Op::kMatch:
          return true;
        case Op::kJump:
          stack.push_back(pc + instruction.next);
          break;
        case Op::kSplit:
          stack.push_back(pc + instruction.other);
          stack.push_back(pc + instruction.next);
          break;
        case Op::kLineStart:
          if (at == 0) stack.push_back(pc + 1);
          break;
        case Op::kLineEnd:
          if (at == text.size()) stack.push_back(pc + 1);
          break;
        default:
          list.Add(pc);
      }
    }
    return false;
  };
  current.Clear();
  for (std::size_t at = 0;; ++at) {
    // A match may begin at every position.
    if (add(current, 0, at)) return true;
    if (at == text.size()) return false;
    const auto byte = static_cast<unsigned char>(text[at]);
    next.Clear();
    for (const int pc : current.threads()) {
      const Instruction& instruction = program_[static_cast<std::size_t>(pc)];
      const bool takes =
          instruction.op == Op::kAny || (instruction.op == Op::kByte && instruction.byte == byte) ||
          (instruction.op == Op::kSet && sets_[static_cast<std::size_t>(instruction.set)][byte]);
      if (takes && add(next, pc + 1, at + 1)) return true;
    }
    std::swap(current, next);
  }
}

}  // namespace velmor::board
