// machine_facts.h: what QEMU's boards are, where the record and catalog say nothing about it but
// a test farm's engine must name it.
#pragma once

#include <string>

namespace velmor::tool {

struct MachineFacts {
  // QEMU's machine name (-M).
  const char* machine;
  // The model of the board's own network card, the one "-net nic" gives it; an engine that
  // always names a model must name this one (vexpress-a9 refuses any other).
  const char* nic_model;
  // The CPU QEMU gives the board when -cpu is not passed.
  const char* default_cpu;
};

// The facts of a machine; nullptr for a machine the table does not hold.
const MachineFacts* FindMachineFacts(const std::string& machine);

}  // namespace velmor::tool
