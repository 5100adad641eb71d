// A small program that the install tests start, end and launch:
//   test_program wait              waits until it is ended
//   test_program window TITLE      shows a top-level window titled TITLE until it is ended
//   test_program record FILE ...   writes to FILE (UTF-16, one a line) its whole command line, its
//                                  current folder and the file name of the program that started it
//   test_program endself           lists its own name for ending and titles a window with it;
//                                  exits with 7 when it survived both
//   test_program hold FILE EVENT   opens FILE for reading, sharing reading and writing but not
//                                  deletion (as a scanner may), signals the named EVENT and waits
//                                  until it is ended; exits with 2 when FILE cannot be opened
// Copied as "Program.exe" it plays a program planted where an unquoted path would find it: it
// writes its command line beside itself to "Program.exe.started.txt", whatever its arguments.
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <string>

#include "core/installer_state.h"
#include "install/install_sequence.h"
#include "platform/processes.h"
#include "platform/wide_text.h"

// The file name of the process that started this one; empty when it has ended or cannot be seen.
std::wstring ParentProgramName() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return L"";
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  std::wstring name;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == parent) name = entry.szExeFile;
  CloseHandle(snapshot);
  return name;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring mode = count > 1 ? args[1] : L"";
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring selfPath = self;
  std::wstring selfName = selfPath.substr(selfPath.find_last_of(L'\\') + 1);
  if (lstrcmpiW(selfName.c_str(), L"Program.exe") == 0) {
    std::wstring marker = selfPath + L".started.txt";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
  }
  if (mode == L"record" && count > 2) {
    HANDLE file = CreateFileW(args[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring record = std::wstring(GetCommandLineW()) + L"\n" + folder + L"\n" + ParentProgramName();
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return 0;
  }
  if (mode == L"endself") {
    using namespace onesetup;
    Text ownName = platform::Cp936FromWide(selfName).value_or(Text());
    EndListedProcesses(ownName + "," + ownName, static_cast<int32_t>(GetCurrentProcessId()));
    if (platform::TerminateProcessByName(ownName) != 0) return 1;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"onesetup-own-title";
    RegisterClassW(&windowClass);
    std::wstring title = L"title of " + selfName;
    CreateWindowW(L"onesetup-own-title", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, instance,
                  nullptr);
    if (platform::TerminateProcessByName(platform::Cp936FromWide(title).value_or(Text())) != 0) return 2;
    return 7;
  }
  if (mode == L"hold" && count > 3) {
    HANDLE file = CreateFileW(args[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, args[3]);
    if (!held) return 3;
    SetEvent(held);
    Sleep(120000);
    return 0;
  }
  if (mode == L"window" && count > 2) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"onesetup-test-window";
    RegisterClassW(&windowClass);
    CreateWindowW(L"onesetup-test-window", args[2], WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, instance,
                  nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
  }
  Sleep(120000);
  return 0;
}
