// output.cpp: printing, flushed line by line so that a reader of a pipe sees progress at once.
#include "tools/velmor/output.h"

#include <cstdio>

namespace velmor::tool {

void PrintJson(const Json& document) {
  PrintLine(document.dump(2, ' ', false, Json::error_handler_t::replace));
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
