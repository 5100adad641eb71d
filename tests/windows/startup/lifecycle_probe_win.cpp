// A program that uses the installer's start-up and ends the way its first argument says, with a
// shutdown routine that appends a line to shutdown-log.txt in the current folder, and an end
// cleanup that deletes the file leftover.tmp it wrote there (as the installer deletes its archive).
//   exit      ExitProgram(7), after registering the routine twice
//   exit-twice  the routine calls ExitProgram(9) itself: the duties must not run it again
//   fatal     FatalError(5, "probe")
//   return    the end of the program main
//   no-memory  asks operator new for (size_t)-16 bytes, which no allocator can give
#include <windows.h>

#include <cstring>

#include "core/lifecycle.h"

namespace {

bool reenter = false;

void AppendShutdownLine() {
  HANDLE file =
      CreateFileW(L"shutdown-log.txt", FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, "shutdown\n", 9, &written, nullptr);
  CloseHandle(file);
  if (reenter) onesetup::ExitProgram(9);
}

void DeleteLeftover() { DeleteFileW(L"leftover.tmp"); }

}  // namespace

int main(int argc, char** argv) {
  using namespace onesetup;
  startup::PrepareProcess();
  RegisterShutdownRoutine(AppendShutdownLine);
  RegisterShutdownRoutine(AppendShutdownLine);
  CloseHandle(CreateFileW(L"leftover.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  RegisterEndCleanup(DeleteLeftover);
  const char* action = argc > 1 ? argv[1] : "";
  if (std::strcmp(action, "exit") == 0) ExitProgram(7);
  if (std::strcmp(action, "exit-twice") == 0) {
    reenter = true;
    ExitProgram(7);
  }
  if (std::strcmp(action, "fatal") == 0) FatalError(5, "probe");
  if (std::strcmp(action, "no-memory") == 0) {
    volatile size_t size = static_cast<size_t>(-16);
    ::operator delete(::operator new(size));
  }
  startup::RunProgramEnd();
  return 0;
}
