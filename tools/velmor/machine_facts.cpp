// machine_facts.cpp: the table of machine facts (QEMU 7.2's boards of qemu-system-arm).
#include "tools/velmor/machine_facts.h"

#include <iterator>

namespace velmor::tool {
namespace {

// On-board cards: the Versatile Express boards carry an SMSC LAN9118, the Versatile and
// RealView baseboards an SMC 91C111; virt has no card of its own and takes a virtio one.
constexpr MachineFacts kMachines[] = {
    {"vexpress-a9", "lan9118", "cortex-a9"}, {"vexpress-a15", "lan9118", "cortex-a15"},
    {"versatilepb", "smc91c111", "arm926"},  {"versatileab", "smc91c111", "arm926"},
    {"realview-eb", "smc91c111", "arm926"},  {"virt", "virtio-net-pci", "cortex-a15"},
};

}  // namespace

const MachineFacts* FindMachineFacts(const std::string& machine) {
  for (const MachineFacts& facts : kMachines) {
    if (machine == facts.machine) return &facts;
  }
  return nullptr;
}

}  // namespace velmor::tool
