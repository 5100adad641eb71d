// Running processes: the snapshot list and ending a process by window title or executable name.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace onesetup::platform {

struct ProcessEntry {
  uint32_t processId = 0;
  Text executableName;  // code page 936; empty when the name has no code-page-936 form
  uint32_t moduleId = 0;
  uint32_t parentProcessId = 0;
  int32_t basePriority = 0;
  uint32_t threadCount = 0;
};

// Every process of a snapshot, in the snapshot's order; empty when no snapshot can be taken.
std::vector<ProcessEntry> ListProcesses();

// Ends (exit code 0) the process that owns a top-level window titled `name`, or else the first
// process of a fresh snapshot whose executable name equals `name` ignoring letter case. The calling
// process itself is never ended. Nonzero when a process was terminated; does not wait for it.
int32_t TerminateProcessByName(std::string_view name);

}  // namespace onesetup::platform
