// split_cases.h: parameter texts and the arguments the Windows C runtime makes of them, shared by
// the splitter's own tests and the runs through the helper child.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmor::process::test {

// Pairs raw parameter texts with the exact argument lists expected from them, so that different
// tests can check against one table. SplitCases() builds the table on its first call and hands out
// the same constant object from then on, while operator<< lets a case print as its name.
struct SplitCase {
  const char* name;
  // Holds the parameters alone, with no program name in front: an empty text expects an empty
  // list.
  std::string text;
  std::vector<std::string> arguments;
};

// Printing just the name keeps the quotes, tabs and line breaks of the text out of test output.
inline std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.name; }

inline const std::vector<SplitCase>& SplitCases() {
  // In SixQuotes the first quote opens, the next two pairs each give one literal quote and the
  // sixth closes, leaving two quotes.
  static const std::vector<SplitCase> cases = {
      {"Nothing", "", {}},
      {"OnlyBlanks", " \t  ", {}},
      {"BlanksAndTabsSeparate", "  a b\t\tc  ", {"a", "b", "c"}},
      {"NewlineAndVerticalTabAreOrdinary", "a\nb c\vd", {"a\nb", "c\vd"}},
      {"QuotesInTheMiddle", "a\"b c\"d", {"ab cd"}},
      {"OpenQuoteRunsToTheEnd", "x \"open with space ", {"x", "open with space "}},
      {"BackslashesAloneAreOrdinary", "a\\\\b c\\d", {"a\\\\b", "c\\d"}},
      {"OddBackslashesEscapeTheQuote", "a\\\"b", {"a\"b"}},
      {"EvenBackslashesHalveAndQuote", "a\\\\\"b c\"", {"a\\b c"}},
      {"ThreeBackslashesAndQuote", "a\\\\\\\"b", {"a\\\"b"}},
      {"DoubledQuoteInsideQuotes", "\"a b\"\"c d\"", {"a b\"c d"}},
      {"SixQuotes", "\"\"\"\"\"\"", {"\"\""}},
      {"EmptyArgument", "a \"\" b", {"a", "", "b"}},
      {"EmptyQuotesInsideAWord", "a\"\"b", {"ab"}},
      {"SingleQuotesAreOrdinary", "'single quoted'", {"'single", "quoted'"}},
      {"NothingElseIsSpecial",
       "* ? %PATH% $HOME ~ ^\"b c^\"",
       {"*", "?", "%PATH%", "$HOME", "~", "^b c^"}},
      {"TrailingBackslashEscapesTheClosingQuote", "\"C:\\dir\\\" next", {"C:\\dir\" next"}},
      {"DoubledTrailingBackslash", "\"C:\\dir\\\\\" next", {"C:\\dir\\", "next"}},
      {"UnquotedTrailingBackslash", "C:\\dir\\ next", {"C:\\dir\\", "next"}},
      {"EmulatorStyleLine",
       "-name \"board one\" -m 256M -append \"console=ttyAMA0 root=/dev/mmcblk0\"",
       {"-name", "board one", "-m", "256M", "-append", "console=ttyAMA0 root=/dev/mmcblk0"}},
  };
  return cases;
}

}  // namespace velmor::process::test
