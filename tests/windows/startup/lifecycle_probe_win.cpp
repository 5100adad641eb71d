// A program that uses the installer's start-up and ends the way its first argument says, with a
// shutdown routine that appends a line to shutdown-log.txt in the current folder, and an end
// cleanup that deletes the file leftover.tmp it wrote there (as the installer deletes its archive).
//   exit      ExitProgram(7), after registering the routine twice
//   exit-twice  the routine calls ExitProgram(9) itself: the duties must not run it again
//   fatal     FatalError(5, "probe")
//   return    the end of the program main
//   no-memory  asks operator new for (size_t)-16 bytes, which no allocator can give
//   wait-worker EVENT  makes a hidden window titled "lifecycle probe PID" and waits for a worker thread
//              that ends when the named EVENT is set, as the start-up waits for the package check;
//              the window answers the registered message "onesetup-probe-sent" with 0x5E17 plus
//              the number of times it was sent before. Ends with 7 when a message posted to the
//              thread before the wait is still queued after it, else 8.
#include <windows.h>

#include <cstring>
#include <string>

#include "core/lifecycle.h"
#include "core/worker_wait_win.h"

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

UINT sentMessage = 0;
LRESULT sentBefore = 0;

LRESULT CALLBACK ProbeWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == sentMessage && sentMessage != 0) return 0x5E17 + sentBefore++;
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI WaitForRelease(void* event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

int WaitForAWorker(const char* eventName) {
  sentMessage = RegisterWindowMessageW(L"onesetup-probe-sent");
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ProbeWindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"onesetup-lifecycle-probe";
  RegisterClassW(&windowClass);
  std::wstring title = L"lifecycle probe " + std::to_wstring(GetCurrentProcessId());
  HWND window = CreateWindowW(L"onesetup-lifecycle-probe", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
  if (!window) return 2;
  std::wstring name(eventName, eventName + std::strlen(eventName));
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (!release) return 3;
  constexpr UINT kPosted = WM_APP + 5;
  PostMessageW(window, kPosted, 0, 0);
  HANDLE worker = CreateThread(nullptr, 0, WaitForRelease, release, 0, nullptr);
  if (!worker) return 4;
  onesetup::WaitForWorker(worker);
  MSG message;
  return PeekMessageW(&message, window, kPosted, kPosted, PM_REMOVE) ? 7 : 8;
}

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
  if (std::strcmp(action, "wait-worker") == 0 && argc > 2) ExitProgram(WaitForAWorker(argv[2]));
  if (std::strcmp(action, "no-memory") == 0) {
    volatile size_t size = static_cast<size_t>(-16);
    ::operator delete(::operator new(size));
  }
  startup::RunProgramEnd();
  return 0;
}
