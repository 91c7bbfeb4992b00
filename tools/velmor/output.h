// output.h: what the tool prints: JSON documents, plain lines, and messages on standard error.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmor::tool {

using Json = nlohmann::ordered_json;

// One JSON document and a line feed on standard output, its texts converted from the host's
// 8-bit text to UTF-8; bytes that are still no UTF-8 come out as U+FFFD rather than breaking
// the document.
void PrintJson(Json document);

// A host text as the JSON string that PrintJson writes for it, quotes included: for a list too
// long to build as a document first.
std::string JsonString(const std::string& host_text);
// The same, appended to out: a long list is written without a string per value.
void AppendJsonString(std::string_view host_text, std::string* out);

// text and a line feed on standard output.
void PrintLine(const std::string& text);
// text on standard output as it is: the start of a long line that PrintLine ends.
void PrintPart(std::string_view text);

// "velmor: " text and a line feed on standard error.
void PrintError(const std::string& text);

// What a command says while it works: on standard error, so that standard output keeps only
// data.
void PrintProgress(const std::string& text);

}  // namespace velmor::tool
