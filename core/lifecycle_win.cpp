#include <objbase.h>
#include <ole2.h>
#include <windows.h>

#include <atomic>
#include <cstring>

#include "core/fatal_error_owner_win.h"
#include "core/fatal_message.h"
#include "core/lifecycle.h"
#include "core/worker_wait_win.h"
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

// The window's thread runs every end of the program. A fatal error on another thread is handed
// to it: the first one is written here once (fixed storage, as memory may be what ran out), the
// event wakes the window's thread wherever it waits for a worker, and the worker stops for good.
DWORD windowThreadId = 0;
HANDLE handedFailureEvent = nullptr;
enum : LONG { kNoneHanded, kWritingHanded, kHanded };
std::atomic<LONG> handedState{kNoneHanded};
int32_t handedCode = 0;
char handedMessage[256] = {};

bool OnWindowThread() { return windowThreadId == 0 || GetCurrentThreadId() == windowThreadId; }

// The longest start of `message` that fits `size - 1` bytes without splitting a two-byte character.
size_t FittingLength(std::string_view message, size_t size) {
  size_t length = 0;
  while (length < message.size()) {
    size_t step = static_cast<unsigned char>(message[length]) >= 0x80 ? 2 : 1;
    if (length + step > size - 1 || length + step > message.size()) break;
    length += step;
  }
  return length;
}

[[noreturn]] void HandToWindowThread(int32_t errorCode, std::string_view message) {
  LONG expected = kNoneHanded;
  if (handedState.compare_exchange_strong(expected, kWritingHanded)) {
    handedCode = errorCode;
    size_t length = FittingLength(message, sizeof handedMessage);
    std::memcpy(handedMessage, message.data(), length);
    handedMessage[length] = '\0';
    handedState.store(kHanded);
    if (handedFailureEvent) SetEvent(handedFailureEvent);
  }
  // The window's thread ends the process; this thread does nothing more.
  for (;;) Sleep(INFINITE);
}

void RaiseHandedFailure() {
  if (handedState.load() == kHanded) FatalError(handedCode, handedMessage);
}

// A message that another thread or program sends to a window of this thread (a broadcast of a
// changed setting, say) makes the sender wait until it is answered. While the window's thread waits
// for a worker (seconds for the package check of a large package) it answers them; posted messages
// and the user's input stay queued for the message loop.
void AnswerSentMessages() {
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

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
  // Only the window's thread may run the ends: the window, OLE and the shutdown list are its own.
  if (!OnWindowThread()) HandToWindowThread(errorCode, message);
  static bool reported = false;
  RunEndCleanups();
  shutdownRoutineCount = 0;
  // Building the message may itself run out of memory and land here again.
  if (reported) ExitProgram(-1);
  reported = true;
  HWND owner = fatalErrorOwner ? fatalErrorOwner() : nullptr;
  // A program that never named its window's thread may still raise the error elsewhere: a box on
  // another thread than the window's must not have it as owner, or it would wait for that thread.
  if (owner && GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) owner = nullptr;
  platform::ShowMessageBox(FatalErrorMessage(errorCode, message), "错误", MB_ICONERROR, owner);
  ExitProgram(-1);
}

Text ExecutableFileName() { return Text(executableFileName); }

void WaitForWorker(HANDLE object) {
  if (windowThreadId == 0 || GetCurrentThreadId() != windowThreadId) {
    WaitForSingleObject(object, INFINITE);
    return;
  }
  for (;;) {
    AnswerSentMessages();
    HANDLE objects[] = {object, handedFailureEvent};
    // Without the event (the system gave none) the hand-over is looked for every 50 ms.
    DWORD count = handedFailureEvent ? 2 : 1;
    DWORD woken = MsgWaitForMultipleObjects(count, objects, FALSE, handedFailureEvent ? INFINITE : 50, QS_SENDMESSAGE);
    RaiseHandedFailure();
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) return;
  }
}

namespace startup {

void AdoptWindowThread() {
  if (windowThreadId != 0) return;
  windowThreadId = GetCurrentThreadId();
  handedFailureEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void PrepareProcess() {
  AdoptWindowThread();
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
