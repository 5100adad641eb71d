#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <utility>

#include "pack/interrupt_win.h"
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

namespace {

HANDLE HandleOf(intptr_t native) { return reinterpret_cast<HANDLE>(native); }

std::string WindowsError(DWORD code) { return "Windows error " + std::to_string(code); }

}  // namespace

OutputFile::~OutputFile() {
  if (IsOpen()) CloseHandle(HandleOf(native_));
}

bool OutputFile::IsOpen() const { return HandleOf(native_) != INVALID_HANDLE_VALUE; }

bool OutputFile::Write(std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size(), DWORD{1} << 30)), written = 0;
    if (!WriteFile(HandleOf(native_), bytes.data(), size, &written, nullptr) || written == 0) {
      error = WindowsError(GetLastError());
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

namespace {

// A read or write at an offset moves the file pointer of a handle opened for synchronous use: it
// is put back after `action`, so that the next Write goes on at the end.
template <typename Action>
bool AtOffset(HANDLE file, uint64_t offset, std::string& error, Action action) {
  LARGE_INTEGER end{}, at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_CURRENT) ||
      !SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
    error = WindowsError(GetLastError());
    return false;
  }
  bool done = action();
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && done) {
    error = WindowsError(GetLastError());
    return false;
  }
  return done;
}

}  // namespace

bool OutputFile::WriteAt(uint64_t offset, std::string_view bytes, std::string& error) {
  return AtOffset(HandleOf(native_), offset, error, [&] { return Write(bytes, error); });
}

bool OutputFile::ReadAt(uint64_t offset, char* to, size_t size, std::string& error) {
  return AtOffset(HandleOf(native_), offset, error, [&] {
    while (size > 0) {
      DWORD step = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30)), read = 0;
      if (!ReadFile(HandleOf(native_), to, step, &read, nullptr) || read == 0) {
        error = read == 0 && GetLastError() == ERROR_SUCCESS ? "the file is shorter than what was written"
                                                             : WindowsError(GetLastError());
        return false;
      }
      to += read;
      size -= read;
    }
    return true;
  });
}

bool OutputFile::Truncate(uint64_t size, std::string& error) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(HandleOf(native_), at, nullptr, FILE_BEGIN) || !SetEndOfFile(HandleOf(native_))) {
    error = WindowsError(GetLastError());
    return false;
  }
  return true;
}

bool OutputFile::IsNamedBy(const std::filesystem::path& path) const {
  platform::FileHandle named(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION mine{}, theirs{};
  return named && GetFileInformationByHandle(HandleOf(native_), &mine) &&
         GetFileInformationByHandle(named.Get(), &theirs) && mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
         mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
}

bool OutputFile::Close(std::string& error) {
  if (!CloseHandle(HandleOf(std::exchange(native_, -1)))) {
    error = WindowsError(GetLastError());
    return false;
  }
  return true;
}

// Delete sharing lets the console handler remove the file while it is open here: Windows removes
// it when the process ends and closes it.
NewFile CreateNewFile(const std::filesystem::path& path, OutputFile& file, std::string& error) {
  HANDLE made = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return NewFile::NameTaken;
    error = WindowsError(code);
    return NewFile::Failed;
  }
  if (file.IsOpen()) CloseHandle(HandleOf(file.native_));
  file.native_ = reinterpret_cast<intptr_t>(made);
  return NewFile::Created;
}

// The folder takes the permissions of the folder it is made in.
NewFile CreateNewFolder(const std::filesystem::path& path, std::string& error) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return NewFile::Created;
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return NewFile::NameTaken;
  error = WindowsError(code);
  return NewFile::Failed;
}

namespace {

// Slots read by the console handler, which Windows runs on a thread of its own.
constexpr int kSlots = 8;
constexpr size_t kLongestPath = 32768;
wchar_t gPaths[kSlots][kLongestPath];
std::atomic<bool> gTaken[kSlots];
std::atomic<bool> gActive[kSlots];
struct Child {
  std::atomic<HANDLE> job{nullptr};
  std::atomic<HANDLE> process{nullptr};
};
Child gChildren[kSlots];

// Removes the files, then the folders; true when none is left. A file that is open with delete
// sharing counts as gone: Windows removes it when it is closed.
bool RemoveRegistered() {
  for (int i = 0; i < kSlots; ++i)
    if (gActive[i].load()) DeleteFileW(gPaths[i]);
  for (int i = 0; i < kSlots; ++i)
    if (gActive[i].load()) RemoveDirectoryW(gPaths[i]);
  for (int i = 0; i < kSlots; ++i)
    if (gActive[i].load() && GetFileAttributesW(gPaths[i]) != INVALID_FILE_ATTRIBUTES) return false;
  return true;
}

// Ctrl+C, Ctrl+Break or the console closing: end the started programs, which may hold one of the
// files open, remove the files and then the folders, and let the default handler end the process.
// A program that was ended may let go of its files a moment after it is seen to end, and the
// default handler ends the process at once, also the main thread if it is removing them itself:
// the removal is tried again for a while until nothing is left.
BOOL WINAPI RemoveFilesOnControl(DWORD) {
  for (Child& child : gChildren) {
    HANDLE job = child.job.load(), process = child.process.load();
    if (!job || !process) continue;
    TerminateJobObject(job, 1);
    WaitForSingleObject(process, 10000);
  }
  for (int attempt = 0; attempt < 250 && !RemoveRegistered(); ++attempt) Sleep(20);
  return FALSE;
}

void InstallHandlerOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(RemoveFilesOnControl, TRUE); });
}

}  // namespace

int RemoveWhenInterrupted(const std::filesystem::path& path) {
  InstallHandlerOnce();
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

int EndWhenInterrupted(HANDLE job, HANDLE process) {
  InstallHandlerOnce();
  for (int i = 0; i < kSlots; ++i) {
    HANDLE expected = nullptr;
    if (!gChildren[i].process.compare_exchange_strong(expected, process)) continue;
    gChildren[i].job.store(job);
    return i;
  }
  return -1;
}

void ForgetChild(int registration) {
  if (registration < 0 || registration >= kSlots) return;
  gChildren[registration].job.store(nullptr);
  gChildren[registration].process.store(nullptr);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  platform::LocalMemory<wchar_t**> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide.Get()[i]));
  return arguments;
}

std::filesystem::path OwnExecutable() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return std::filesystem::path(name.substr(0, length));
    name.resize(name.size() * 2);
  }
}

}  // namespace onesetup::os
