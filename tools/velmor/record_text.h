// record_text.h: a configuration record as show prints it, in FIELD=VALUE lines or as JSON.
#pragma once

#include <string>
#include <vector>

#include "Velmor.h"
#include "tools/velmor/output.h"

namespace velmor::tool {

// "name=..." and then every field in the order a save writes them, the peripheral slots in use
// between peri_num and os; the same FIELD=VALUE form that new and set take.
std::vector<std::string> RecordLines(const EmulatorOptions& record);

// {"name": ..., the fields in the same order, numbers as numbers, "peripherals": [{"peri",
// "peri_param"}...] for the slots in use}.
Json RecordJson(const EmulatorOptions& record);

}  // namespace velmor::tool
