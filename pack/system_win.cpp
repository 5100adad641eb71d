#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <mutex>

#include "pack/system.h"
#include "platform/handles_win.h"

namespace onesetup::os {

namespace {

std::string Utf8FromWide(const wchar_t* wide) {
  int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.resize(static_cast<size_t>(length - 1));
  return text;
}

}  // namespace

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int Columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

// Windows gives large pages only to processes with a special privilege: nothing to do.
void AdviseLargeBuffer(void*, size_t) {}

NewFile CreateNewFile(const std::filesystem::path& path, std::string& error) {
  platform::FileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return NewFile::NameTaken;
    error = "Windows error " + std::to_string(code);
    return NewFile::Failed;
  }
  return NewFile::Created;
}

namespace {

// Slots read by the console handler, which Windows runs on a thread of its own.
constexpr int kSlots = 8;
constexpr size_t kLongestPath = 32768;
wchar_t gPaths[kSlots][kLongestPath];
std::atomic<bool> gTaken[kSlots];
std::atomic<bool> gActive[kSlots];

// Ctrl+C, Ctrl+Break or the console closing: remove the files, then let the default handler end
// the process. A file still open for writing may refuse to go (Windows keeps open files).
BOOL WINAPI RemoveFilesOnControl(DWORD) {
  for (int i = 0; i < kSlots; ++i)
    if (gActive[i].load()) DeleteFileW(gPaths[i]);
  return FALSE;
}

}  // namespace

int RemoveWhenInterrupted(const std::filesystem::path& path) {
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(RemoveFilesOnControl, TRUE); });
  const std::wstring& native = path.native();
  if (native.size() >= kLongestPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!gTaken[i].compare_exchange_strong(expected, true)) continue;
    std::wmemcpy(gPaths[i], native.c_str(), native.size() + 1);
    gActive[i].store(true);
    return i;
  }
  return -1;
}

void Unregister(int registration) {
  if (registration < 0 || registration >= kSlots) return;
  gActive[registration].store(false);
  gTaken[registration].store(false);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  platform::LocalMemory<wchar_t**> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide.Get()[i]));
  return arguments;
}

}  // namespace onesetup::os
