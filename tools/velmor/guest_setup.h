// guest_setup.h: the Linux examples' guest files, which no start makes and the repository does
// not keep, and the set-up command that makes them.
#pragma once

#include <string>
#include <vector>

#include "Velmor.h"
#include "launch/preflight.h"
#include "tools/velmor/context.h"

namespace velmor::tool {

// The set-up script's file name, as the repository and the packages carry it.
inline constexpr char kGuestSetUpScript[] = "setup-linux-guest.sh";

// Whether file (a path as a configuration names it) is one of the files the set-up makes: the
// kernel, the device tree and the initramfs of the Linux examples.
bool MadeByGuestSetUp(const std::string& file);

// The command that makes them for the working directory, as a person types it: on Linux the
// installed or the repository's script with the folder as DEST; on Windows the package's script,
// which runs on Debian.
std::string GuestSetUpCommand(const Context& context);

// Each error of findings about a missing file of record that the set-up makes ends with the
// command that makes it.
void NameGuestSetUp(const Context& context, const EmulatorOptions& record,
                    std::vector<launch::Finding>& findings);

}  // namespace velmor::tool
