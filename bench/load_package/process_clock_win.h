// Time since the creation of this process, as the system records it: what a start-up measurement
// counts from, loading of the image included.
#pragma once

#include <windows.h>

inline double SecondsSinceProcessCreation() {
  auto ticks = [](const FILETIME& time) { return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime; };
  FILETIME created, exited, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  GetSystemTimeAsFileTime(&now);
  return static_cast<double>(ticks(now) - ticks(created)) / 1e7;
}
