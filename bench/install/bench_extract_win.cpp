// Extracts an archive with ExtractZipToFolder, as the installer does, several times into fresh
// folders, and prints the best time and the progress events seen.
//   bench_extract_win ARCHIVE.zip DESTINATION [RUNS]
// With --unpack first, each run also does what UnpackArchive adds: the archive (read into memory
// beforehand, as the installer holds it in its image) is written into the destination folder
// first and deleted afterwards.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "install/zip_folder.h"
#include "platform/files.h"
#include "platform/wide_text.h"

namespace {

int events = 0;
void CountProgress(int32_t) { ++events; }

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        DeleteFileW(child.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

std::string ReadAll(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  return bytes;
}

int wmain(int argc, wchar_t** argv) {
  bool unpack = argc > 1 && std::wstring(argv[1]) == L"--unpack";
  if (unpack) {
    --argc;
    ++argv;
  }
  if (argc < 3) return 2;
  int runs = argc > 3 ? _wtoi(argv[3]) : 3;
  std::string archive = onesetup::platform::Cp936FromWide(argv[1]).value_or("");
  std::string destination = onesetup::platform::Cp936FromWide(argv[2]).value_or("");
  onesetup::ZipComponent component{CountProgress, nullptr};
  std::string held = unpack ? ReadAll(argv[1]) : std::string();
  double best = 1e30;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (int run = 0; run < runs; ++run) {
    RemoveTree(argv[2]);
    events = 0;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    int32_t code = 0;
    if (unpack) {
      CreateDirectoryW(argv[2], nullptr);
      std::string written = destination + "\\bench-archive.zip";
      if (onesetup::platform::WriteBytesToFile(written, held) == 1)
        code = onesetup::ExtractZipToFolder(component, written, destination);
      onesetup::platform::RemoveFile(written);
    } else {
      code = onesetup::ExtractZipToFolder(component, archive, destination);
    }
    QueryPerformanceCounter(&end);
    if (code != 1) {
      std::printf("extraction failed with %d\n", code);
      return 1;
    }
    double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    if (seconds < best) best = seconds;
  }
  // A single run leaves its files, as an installer would; the caller removes them.
  if (runs > 1) RemoveTree(argv[2]);
  std::printf("%.3fs (%d progress events)\n", best, events);
  return 0;
}
