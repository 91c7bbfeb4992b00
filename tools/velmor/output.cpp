// output.cpp: printing, flushed line by line so that a reader of a pipe sees progress at once.
#include "tools/velmor/output.h"

#include <cstdio>

#include "platform/text_encoding.h"

namespace velmor::tool {

namespace {

// JSON is UTF-8; the library's texts are in the host's 8-bit text.
Json Utf8Document(const Json& document) {
  if (document.is_string()) return platform::HostTextToUtf8(document.get<std::string>());
  if (document.is_array()) {
    Json converted = Json::array();
    for (const Json& item : document) converted.push_back(Utf8Document(item));
    return converted;
  }
  if (document.is_object()) {
    Json converted = Json::object();
    for (const auto& [key, value] : document.items()) {
      converted[platform::HostTextToUtf8(key)] = Utf8Document(value);
    }
    return converted;
  }
  return document;
}

}  // namespace

void PrintJson(const Json& document) {
  PrintLine(Utf8Document(document).dump(2, ' ', false, Json::error_handler_t::replace));
}

void PrintLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintError(const std::string& text) {
  std::fprintf(stderr, "velmor: %s\n", text.c_str());
  std::fflush(stderr);
}

void PrintProgress(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace velmor::tool
