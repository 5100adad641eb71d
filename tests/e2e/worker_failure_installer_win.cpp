// The installer itself, whose memory requests made off its main thread can be refused, to raise a
// fatal error on one of its worker threads. Linked with --wrap=malloc, so every malloc of the
// program's own code (operator new included) comes here first. ONESETUP_FAIL_ALLOCATIONS says
// which requests fail:
//   check   every request off the main thread: the package check at start-up is the first to ask
//   decode  requests of 16 KiB or more off the main thread: the decoder's buffers during the
//           extraction (the package check asks for nothing that large)
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "installer/installer_program.h"

extern "C" void* __real_malloc(size_t size);

namespace {

enum class Failing { kNothing, kCheck, kDecode };
Failing failing = Failing::kNothing;
DWORD mainThread = 0;

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  bool offMain = mainThread != 0 && GetCurrentThreadId() != mainThread;
  if (offMain && (failing == Failing::kCheck || (failing == Failing::kDecode && size >= 16384))) return nullptr;
  return __real_malloc(size);
}

int main() {
  char mode[16] = {};
  DWORD length = GetEnvironmentVariableA("ONESETUP_FAIL_ALLOCATIONS", mode, sizeof mode);
  if (length > 0 && length < sizeof mode) {
    if (std::strcmp(mode, "check") == 0) failing = Failing::kCheck;
    if (std::strcmp(mode, "decode") == 0) failing = Failing::kDecode;
  }
  mainThread = GetCurrentThreadId();
  return onesetup::RunInstallerProgram();
}
