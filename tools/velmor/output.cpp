// output.cpp: printing, flushed line by line so that a reader of a pipe sees progress at once.
#include "tools/velmor/output.h"

#include <cstdio>

#include "platform/text_encoding.h"

namespace velmor::tool {

namespace {

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// JSON is UTF-8; the library's texts are in the host's 8-bit text. ASCII is the same in both,
// so only other texts are converted (keys are the tool's own ASCII names).
void ToUtf8(Json* document) {
  if (document->is_string()) {
    std::string& text = document->get_ref<std::string&>();
    if (!IsAscii(text)) text = platform::HostTextToUtf8(text);
  } else if (document->is_structured()) {
    for (Json& item : *document) ToUtf8(&item);
  }
}

}  // namespace

void PrintJson(Json document) {
  ToUtf8(&document);
  PrintLine(document.dump(2, ' ', false, Json::error_handler_t::replace));
}

void AppendJsonString(std::string_view host_text, std::string* out) {
  bool plain = true;
  for (char c : host_text) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    *out += '"';
    *out += host_text;
    *out += '"';
    return;
  }
  std::string text(host_text);
  Json json = IsAscii(text) ? text : platform::HostTextToUtf8(text);
  *out += json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonString(const std::string& host_text) {
  std::string text;
  AppendJsonString(host_text, &text);
  return text;
}

void PrintLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintPart(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintError(const std::string& text) {
  std::fprintf(stderr, "velmor: %s\n", text.c_str());
  std::fflush(stderr);
}

void PrintProgress(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace velmor::tool
