// Running processes: the snapshot list and ending a process by window title or executable name.
#pragma once

#include <cstdint>
#include <optional>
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
  std::optional<uint32_t> sessionId;  // none when the system does not tell it
};

// Every process of a snapshot, in the snapshot's order; empty when no snapshot can be taken.
std::vector<ProcessEntry> ListProcesses();

// Ends (exit code 0) the process that owns a top-level window titled `name`, or else the first
// process of a fresh snapshot whose executable name equals `name` ignoring letter case. The calling
// process itself is never ended, nor a process that may not be ended from its session (below).
// Nonzero when a process was terminated; does not wait for it.
int32_t TerminateProcessByName(std::string_view name);

// The session of the calling process; none when the system does not tell it.
std::optional<uint32_t> OwnSessionId();

// Whether a process of session `session` may be ended by a caller of session `own`: only in the
// caller's own session, and not when either is unknown. Other users' programs on the same machine
// (fast user switching, a terminal server) and services run in other sessions.
bool MayEndInSession(std::optional<uint32_t> own, std::optional<uint32_t> session);

// One process of a fresh snapshot with the name looked for, as the choice of the one to end sees it.
struct EndCandidate {
  uint32_t processId = 0;
  std::optional<uint32_t> sessionId;
  bool ended = false;  // terminated a moment ago, still listed
};

// The first candidate, in snapshot order, that is not `self`, has not ended and may be ended from
// session `own`; 0 when none is.
uint32_t ChooseProcessToEnd(const std::vector<EndCandidate>& candidates, uint32_t self, std::optional<uint32_t> own);

}  // namespace onesetup::platform
