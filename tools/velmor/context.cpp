// context.cpp: choosing the working directory for the library and the tool alike.
#include "tools/velmor/context.h"

#include <filesystem>
#include <system_error>

#include "Velmor.h"
#include "config/work_path.h"
#include "platform/file_access.h"

namespace fs = std::filesystem;

namespace velmor::tool {

Context NameWorkDirectory(const std::string& dir, bool json) {
  std::error_code ec;
  fs::path path = dir.empty() ? fs::current_path(ec) : fs::absolute(fs::path(dir), ec);
  if (ec) throw Failure("no folder '" + dir + "'");
  Context context;
  context.work_dir = path.lexically_normal().string();
  // lexically_normal keeps a trailing separator ("/tmp/x/." gives "/tmp/x/"); the library
  // joins with one of its own.
  while (context.work_dir.size() > 1 && fs::path(context.work_dir).has_relative_path() &&
         !fs::path(context.work_dir).has_filename()) {
    context.work_dir.pop_back();
  }
  context.json = json;
  context.ini_path = (fs::path(context.work_dir) / "Emulator.ini").string();
  return context;
}

Context OpenWorkDirectory(const std::string& dir, bool json) {
  std::error_code ec;
  fs::path path = dir.empty() ? fs::current_path(ec) : fs::absolute(fs::path(dir), ec);
  std::string shown = dir.empty() ? path.string() : dir;
  if (!ec && fs::exists(path, ec) && !fs::is_directory(path, ec)) {
    throw Failure("'" + shown + "' is a file, not a folder");
  }
  if (ec || !fs::is_directory(path, ec)) throw Failure("no folder '" + shown + "'");
  Context context = NameWorkDirectory(dir, json);
  // The library and the tool's own copy of the configuration code each keep their working
  // directory; both must name the same one.
  SetCurrentWorkPath(context.work_dir.c_str());
  config::SetWorkPath(context.work_dir.c_str());
  context.ini_path = config::GetIniFilePath();
  fs::path ini(context.ini_path);
  if (fs::is_directory(ini, ec)) {
    throw Failure(context.ini_path + " is a folder, not the configuration file");
  }
  if (!fs::exists(ini, ec)) {
    throw Failure("no Emulator.ini in " + context.work_dir +
                  ": velmor init makes one there (from an example), or name the working directory "
                  "that has one with -C DIR");
  }
  if (!fs::is_regular_file(ini, ec)) {
    throw Failure(context.ini_path + " is not a regular file");
  }
  // The library reads a file it cannot open as an empty one: every command would find nothing.
  std::string why = platform::WhyNotReadable(context.ini_path);
  if (!why.empty()) throw Failure("cannot read " + context.ini_path + ": " + why);
  return context;
}

void RequireWritable(const Context& context) {
  std::string why = platform::WhyNotWritable(context.ini_path);
  if (!why.empty()) throw Failure("cannot change " + context.ini_path + ": " + why);
}

std::string InIni(const Context& context) { return " in " + context.ini_path; }

}  // namespace velmor::tool
