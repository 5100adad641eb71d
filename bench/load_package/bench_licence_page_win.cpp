// The installer itself, with the package added to its image, timed from the creation of its
// process to the moment its licence page is first on the screen: the whole start-up a person waits
// for. Prints that time and ends there.
#include <windows.h>

#include <cstdio>

#include "installer/installer_program.h"

namespace {

ULONGLONG Ticks(const FILETIME& time) { return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

void PrintTimeAndEnd() {
  FILETIME created, exited, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  GetSystemTimeAsFileTime(&now);
  std::printf("process start to licence page %.1f ms\n", static_cast<double>(Ticks(now) - Ticks(created)) / 1e4);
  std::fflush(stdout);
  ExitProcess(0);
}

}  // namespace

int main() { return onesetup::RunInstallerProgram(PrintTimeAndEnd); }
