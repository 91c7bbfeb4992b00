// embedded_examples.h: the example working directories, built into the tool in the form for
// its platform (cmake/embed_examples.cmake), so that `velmor init` works from any install.
#pragma once

#include <cstddef>
#include <vector>

namespace velmor::tool {

struct ExampleFile {
  const char* example;  // the example's name, such as "vexpress-a9"
  const char* path;     // relative to the working directory, "/" between folders
  const unsigned char* bytes;
  std::size_t size;
  bool executable;  // a program or script to run (on Linux it gets the execute bits)
};

// Every file of every example, the examples one after another.
const std::vector<ExampleFile>& EmbeddedExampleFiles();

}  // namespace velmor::tool
