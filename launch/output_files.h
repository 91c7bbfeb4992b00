// output_files.h: where the emulator of one configuration leaves its output, and how a start
// keeps that output its own.
#pragma once

#include <functional>
#include <string>

#include "process/process_runner.h"

namespace velmor::launch {

// The part of the file names that stands for the configuration: its name with ASCII letters
// in lower case (names differing only in case are one configuration), every byte other than
// a-z, 0-9, '-' and '_' written as '%' and two hex digits, a name that Windows keeps for a
// device (con, nul, com1, ...) with its first letter written so too, and a long one cut with a
// hash of the whole name after it.
std::string OutputFileStem(const std::string& name);

// The output files of configuration name's emulator program, started from the working
// directory: STEM.stdout.txt and STEM.stderr.txt (launch_layout.h) in EmulatorOutputFolder.
// The start and the start-error report use these alone, so a start of one configuration never
// touches another's output.
process::OutputFiles EmulatorOutputFiles(const std::string& work_dir, const std::string& program,
                                         const std::string& name);

// Starts the program as ShellStartWatched does, with this start's output in files: the output
// of the configuration's last start is removed first, so that a start that does not start the
// program leaves nothing that could be read as its output. Where the emulator writes its own
// files instead (Windows: stdout.txt and stderr.txt beside its program, shared by every
// configuration), a start that ends within the watch takes those into its files when they were
// written since it began. The caller has made sure that no emulator of the configuration runs.
// on_look: as for ShellStartWatched.
int StartWithOwnOutput(const std::string& program, const std::string& parameters,
                       const std::string& work_dir, const process::OutputFiles& files,
                       const std::function<void()>& on_look = {});

// A start that did not start the program, and why, as the start-error report is to give it:
// the output of the last start is removed and the sentence stands in its place.
void RecordRefusedStart(const process::OutputFiles& files, const std::string& why);

// Starts the program as StartWithOwnOutput does, watched until proved() says it has proved
// alive (process::ShellStartProved), within limit_ms.
process::ProvedStart StartProvedWithOwnOutput(
    const std::string& program, const std::string& parameters, const std::string& work_dir,
    const process::OutputFiles& files, const std::function<bool()>& proved, unsigned limit_ms);

}  // namespace velmor::launch
