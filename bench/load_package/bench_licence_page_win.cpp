// The installer itself, with the package added to its image, timed from the creation of its
// process to the moment its licence page is first on the screen: the whole start-up a person waits
// for. Prints that time and ends there.
#include <windows.h>

#include <cstdio>

#include "bench/load_package/process_clock_win.h"
#include "installer/installer_program.h"

namespace {

void PrintTimeAndEnd() {
  std::printf("process start to licence page %.1f ms\n", SecondsSinceProcessCreation() * 1000);
  std::fflush(stdout);
  ExitProcess(0);
}

}  // namespace

int main() { return onesetup::RunInstallerProgram(PrintTimeAndEnd); }
