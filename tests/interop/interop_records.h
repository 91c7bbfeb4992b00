// interop_records.h: the same configurations written, and the same dump read, by every build,
// so that a file written by one build can be checked against another build's reading of it.
#pragma once

#include <string>

namespace velmor::test {

// The catalog that the writes go into.
extern const char kInteropCatalog[];

// Saves, re-saves and deletes a fixed set of configurations through the exports, in the
// working directory already set.
void WriteInteropRecords();

// How many cases WriteBlankEndedSave has.
int BlankEndedSaveCases();

// Case index: saves record "b1" with default fields into the catalog of the working directory
// already set, then saves it again with one or two fields changed to texts that end in blanks.
void WriteBlankEndedSave(int index);

// Every configuration and catalog list as the exports return them, as printable text.
std::string DumpThroughExports();

}  // namespace velmor::test
