// line_report.h: how wait and start --wait report the line they waited for, and the --timeout
// they take.
#pragma once

#include <chrono>
#include <string>

#include "board/board_serial.h"
#include "tools/velmor/context.h"
#include "tools/velmor/output.h"

namespace velmor::tool {

// Prints the matched line (JSON: document with line_key and ms_key added) and gives kExitDone;
// otherwise says why on standard error, with the last lines, and gives kExitFailed.
int ReportLineWait(const std::string& name, const board::LineWait& wait, bool json,
                   const char* line_key, const char* ms_key, Json document);

// text as an expression for a wait; a usage failure, saying what is wrong, when it is none.
board::ExtendedExpression ExpressionOf(const std::string& text);

// For --timeout S: S seconds as a duration; throws a usage failure unless S >= 0.
std::chrono::milliseconds TimeoutOf(double seconds);

// The board's serial line as the tool's working directory configures it.
board::BoardSerial FindBoardSerial(const Context& context, const std::string& name,
                                   const EmulatorOptions& record);

}  // namespace velmor::tool
