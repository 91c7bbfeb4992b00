// adapter_tools.h: the driver's install and refresh tools, and the list file the refresh tool
// writes.
#pragma once

#include <string>
#include <vector>

namespace velmor::netadapter {

// A tool named in Emulator.ini: "exec" relative to the "drv" folder, and "param".
struct ToolDescription {
  std::string exec;
  std::string param;
  bool present() const { return !exec.empty(); }
};

// Reads "exec" and "param" of section from Emulator.ini; a NULL section gives no tool.
ToolDescription ReadToolDescription(const char* section);

// The "drv" folder joined with the tool's "exec", as they are.
std::string ToolProgramPath(const ToolDescription& tool);

// Runs the install tool of section shown, in the "drv" folder, and waits for it to end.
// Nothing happens without a tool.
void InstallTapAdapter(const char* section);

// With a refresh tool: runs it hidden in the "drv" folder, waits, reads "taplist.dat" into
// the slots and deletes the file. Without one: ListTapConnectionNames. Returns the count of
// names (buffer NULL) or of slots written.
unsigned RefreshTapAdapters(char* buffer, unsigned capacity, unsigned stride);

// The names of a list file's bytes: one per line (LF ends a line, CR LF too; a last line
// without LF counts, the empty rest after a final LF does not), each the part before the
// first '|' (or NUL) with blanks removed at both ends and cut to stride - 1 bytes of whole
// characters.
std::vector<std::string> ParseTapList(const std::string& bytes, unsigned stride);

}  // namespace velmor::netadapter
