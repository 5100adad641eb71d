// The deadline rule of the event-dispatching pause, in unsigned 32-bit tick arithmetic that wraps.
#pragma once

#include <cstdint>

namespace onesetup::ui {

inline uint32_t PauseDeadline(uint32_t startTick, int32_t milliseconds) {
  return startTick + static_cast<uint32_t>(milliseconds);
}

// Plain unsigned comparison: a deadline that wrapped past 2^32 lies below the current tick, so
// such a pause ends after its first round of dispatching.
inline bool PauseDeadlinePassed(uint32_t nowTick, uint32_t deadline) { return nowTick > deadline; }

}  // namespace onesetup::ui
