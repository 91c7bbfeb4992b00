// inidiff_driver.h: runs INI differential-harness operations and returns their transcript.
#pragma once

#include <functional>
#include <string>

namespace velmor::test::inidiff {

// What the portable driver cannot do by itself; an op whose hook is missing reports an error.
struct Hooks {
  // Runs one operation line in a process of its own: "[child exit N] RESULT".
  std::function<std::string(const std::string& line)> child;
  // Another process writes bytes to path; true when it did.
  std::function<bool(const std::string& path, const std::string& bytes)> extraw;
  // The section write: data is "k=v\0...\0\0" or NULL.
  std::function<bool(const char* section, const char* data, const char* path)> write_section;
};

class Driver {
 public:
  // File names of the operations are relative to work_dir. The last-error values are not
  // modelled: the transcript has the "--no-err" form.
  Driver(std::string work_dir, Hooks hooks);

  // The whole transcript of ops_text, ended by the "end: dumpall" block.
  std::string Run(const std::string& ops_text);
  // The result of one operation line, without line number and echo (what a child prints).
  std::string RunOperation(const std::string& line);
  // True when an operation reported an error in the last Run.
  bool had_errors() const { return had_errors_; }

 private:
  std::string work_dir_;
  Hooks hooks_;
  bool had_errors_ = false;
};

}  // namespace velmor::test::inidiff
