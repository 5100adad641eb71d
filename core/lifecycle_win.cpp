#include <objbase.h>
#include <ole2.h>
#include <windows.h>

#include "core/fatal_error_owner_win.h"
#include "core/lifecycle.h"
#include "platform/dialogs.h"

namespace onesetup {
namespace {

// Fixed storage: the list must work even when memory is exhausted.
ShutdownRoutine shutdownRoutines[4];
int shutdownRoutineCount = 0;
ShutdownRoutine endCleanups[2];
int endCleanupCount = 0;
ShutdownRoutine windowTeardown = nullptr;
OwnerWindowSource fatalErrorOwner = nullptr;
bool oleInitialised = false;
char executableFileName[MAX_PATH * 2] = {};

void RunEndCleanups() {
  int count = endCleanupCount;
  endCleanupCount = 0;
  for (int i = 0; i < count; ++i) endCleanups[i]();
}

void RunShutdownDuties() {
  RunEndCleanups();
  int count = shutdownRoutineCount;
  shutdownRoutineCount = 0;
  for (int i = 0; i < count; ++i) shutdownRoutines[i]();
  if (ShutdownRoutine teardown = windowTeardown) {
    windowTeardown = nullptr;
    teardown();
  }
  if (oleInitialised) {
    oleInitialised = false;
    OleUninitialize();
  }
}

}  // namespace

void RegisterShutdownRoutine(ShutdownRoutine routine) {
  for (int i = 0; i < shutdownRoutineCount; ++i)
    if (shutdownRoutines[i] == routine) return;
  if (shutdownRoutineCount < static_cast<int>(std::size(shutdownRoutines)))
    shutdownRoutines[shutdownRoutineCount++] = routine;
}

void RegisterEndCleanup(ShutdownRoutine cleanup) {
  for (int i = 0; i < endCleanupCount; ++i)
    if (endCleanups[i] == cleanup) return;
  if (endCleanupCount < static_cast<int>(std::size(endCleanups))) endCleanups[endCleanupCount++] = cleanup;
}

void SetWindowTeardown(ShutdownRoutine teardown) { windowTeardown = teardown; }

void SetFatalErrorOwner(OwnerWindowSource source) { fatalErrorOwner = source; }

void ExitProgram(int32_t exitCode) {
  RunShutdownDuties();
  ExitProcess(static_cast<UINT>(exitCode));
}

void FatalError(int32_t errorCode, std::string_view message) {
  static bool reported = false;
  RunEndCleanups();
  shutdownRoutineCount = 0;
  // Building the message may itself run out of memory and land here again.
  if (reported) ExitProgram(-1);
  reported = true;
  HWND owner = fatalErrorOwner ? fatalErrorOwner() : nullptr;
  // Only the window's own thread may give the box that owner: a box on another thread would wait
  // for the window's thread, which may itself be waiting for this one.
  if (owner && GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) owner = nullptr;
  platform::ShowMessageBox(FatalErrorMessage(errorCode, message), "错误", MB_ICONERROR, owner);
  ExitProgram(-1);
}

Text ExecutableFileName() { return Text(executableFileName); }

namespace startup {

void PrepareProcess() {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring_view full(path, length);
  size_t slash = full.find_last_of(L'\\');
  std::wstring folder(slash == std::wstring_view::npos ? std::wstring_view() : full.substr(0, slash));
  std::wstring_view name = slash == std::wstring_view::npos ? full : full.substr(slash + 1);
  int written = WideCharToMultiByte(936, 0, name.data(), static_cast<int>(name.size()), executableFileName,
                                    sizeof executableFileName - 1, nullptr, nullptr);
  executableFileName[written > 0 ? written : 0] = '\0';
  // A folder of two letters ("C:") would mean the drive's current folder; the root is meant.
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
  oleInitialised = SUCCEEDED(OleInitialize(nullptr));
}

void RunProgramEnd() { RunShutdownDuties(); }

}  // namespace startup
}  // namespace onesetup
