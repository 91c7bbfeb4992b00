// did_you_mean.h: the known word a mistyped one most likely meant, for the refusals that name an
// unknown field, configuration, architecture, command or export engine.
#pragma once

#include <string>
#include <vector>

namespace velmor::tool {

// The candidate nearest to word when it is near enough to be the one meant: letter case aside,
// at most one change (a letter added, dropped, replaced, or two next to each other swapped) for
// words of up to four letters, two for longer ones; the first of equally near ones. "" when
// none is.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean 'NEAREST'?)" for NearestWord, or "".
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace velmor::tool
