// tool_parameters.cpp: names put into tool parameter texts as exactly one argument each.
#include "netadapter/tool_parameters.h"

#include "netadapter/adapter_layout.h"
#include "process/command_line.h"

namespace velmor::netadapter {

std::string QuoteName(const std::string& name) {
  if (name.empty()) return "\"\"";
  std::string quoted = process::QuoteArgument(name);
  // QuoteArgument leaves a plain name bare; the tools have always received names in quotes.
  // A bare name ending in '\' stays bare, since a closing quote after it would be escaped.
  if (quoted == name && name.back() != '\\') return '"' + name + '"';
  return quoted;
}

std::string BuildRenameParameters(const std::string& param, const std::string& old_name,
                                  const std::string& new_name) {
  return param + ' ' + QuoteName(old_name) + ' ' + QuoteName(new_name);
}

std::string BuildNetshParameters(const std::string& connection_name, const std::string& address,
                                 const std::string& mask) {
  return std::string(kNetshSetAddress) + ' ' + QuoteName(connection_name) + ' ' + kNetshStatic +
         ' ' + address + ' ' + mask;
}

}  // namespace velmor::netadapter
