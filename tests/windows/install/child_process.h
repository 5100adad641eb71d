// A program that an install test starts: ended on destruction if it still runs.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "tests/windows/install/test_files.h"

namespace onesetup::testing {

// A started copy of the test program; ended on destruction if it still runs.
class Child {
 public:
  Child(std::string_view exe, const std::wstring& arguments) {
    std::wstring line = L"\"" + Wide(exe) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
      id_ = info.dwProcessId;
    }
  }
  ~Child() {
    if (!process_) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  // True when the process ends within `ms`.
  bool EndsWithin(DWORD ms) const { return WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }
  DWORD ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

}  // namespace onesetup::testing
