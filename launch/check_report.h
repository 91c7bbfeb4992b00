// check_report.h: the pre-flight of a stored configuration as text for the host, which shows
// it before it starts anything.
#pragma once

#include <string>
#include <vector>

#include "launch/preflight.h"

namespace velmor::launch {

// One line per finding, in the pre-flight's order: "error" or "warning", a tab, the field, a
// tab, the sentence, CR LF.
std::string CheckReportText(const std::vector<Finding>& findings);

// The report of the configuration name (PreflightOfStart in the working directory); "" when
// name is NULL or no configuration of that name is stored.
std::string CheckConfiguration(const char* name);

// buffer NULL or size 0 or less: the report's length. Otherwise the smaller of size and that
// length is copied with BoundedCopy (no NUL after it) and returned.
int CheckReport(const char* name, char* buffer, int size);

}  // namespace velmor::launch
