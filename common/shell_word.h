// shell_word.h: one argument as a POSIX shell reads it back, for the lines the tool prints and
// the test farms' files hold.
#pragma once

#include <string>

namespace velmor::common {

// The argument as it is when it holds only letters, digits and "_@%+=:,./-", else between
// single quotes with each "'" written as '\''. A POSIX shell, Python's shlex and pexpect's
// splitter all give back exactly the argument.
std::string ShellWord(const std::string& argument);

}  // namespace velmor::common
