// Stands in for osslsigncode in the Windows builder's tests: leaves "<its own path>.ran" beside
// itself, so that a test sees which copy the builder started, and fails as a signer would. With
// ONESETUP_TEST_SIGNER_WAITS set it first makes its output file (the argument after "-out"), holds
// it open without sharing, and waits, as a signer waiting for a time-stamp does.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (GetEnvironmentVariableW(L"ONESETUP_TEST_SIGNER_WAITS", nullptr, 0) > 0) {
    for (int i = 1; i + 1 < argc; ++i) {
      if (std::wstring(argv[i]) != L"-out") continue;
      HANDLE out = CreateFileW(argv[i + 1], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD written = 0;
      if (out != INVALID_HANDLE_VALUE) WriteFile(out, "MZ", 2, &written, nullptr);
    }
  }
  std::wstring marker = std::wstring(self) + L".ran";
  HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (GetEnvironmentVariableW(L"ONESETUP_TEST_SIGNER_WAITS", nullptr, 0) > 0) Sleep(120000);
  std::puts("the stand-in signer signs nothing");
  return 1;
}
