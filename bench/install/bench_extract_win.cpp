// Extracts an archive (zip or solid) with ExtractZipToFolder, as the installer does, several times
// into fresh folders, and prints the best time, the progress events seen, the archive's size
// against the bytes written per second of the best run, and the process's peak private memory.
//   bench_extract_win ARCHIVE.zip DESTINATION [RUNS]
// With --unpack first, each run also does what UnpackArchive adds: the archive (mapped from its
// file, as the installer's image holds it) is written into the destination folder first and
// deleted afterwards.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "install/zip_folder.h"
#include "platform/files.h"
#include "platform/wide_text.h"

namespace {

// The process's committed private memory, summed over its address space. Sampled at every progress
// event, so its peak counts the decoder's buffers at their fullest; Wine's own peak counters do
// not follow memory that the process commits itself.
uint64_t CommittedPrivateBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    if (region.RegionSize == 0) break;
  }
  return total;
}

int events = 0;
uint64_t peakPrivate = 0;
void CountProgress(int32_t) {
  ++events;
  uint64_t committed = CommittedPrivateBytes();
  if (committed > peakPrivate) peakPrivate = committed;
}

// Bytes of the files below a folder.
uint64_t TreeSize(const std::wstring& path) {
  uint64_t total = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      total += TreeSize(path + L"\\" + name);
    else
      total += (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return total;
}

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

// The archive as the installer holds it: inside its own image, which the system maps from the
// file, so its pages come in as they are first read (here: while the archive file is written).
std::string_view MapWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(file);
  if (!mapping) return {};
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);  // the view keeps the mapping; both end with the process
  if (!view) return {};
  return std::string_view(static_cast<const char*>(view), static_cast<size_t>(size.QuadPart));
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
  std::string_view held = unpack ? MapWholeFile(argv[1]) : std::string_view();
  double best = 1e30;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (int run = 0; run < runs; ++run) {
    // Several runs in one process each start from nothing; a single run finds the folder as the
    // caller left it (empty, or an earlier installation to be written over).
    if (runs > 1) RemoveTree(argv[2]);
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
  uint64_t written = TreeSize(argv[2]);
  // A single run leaves its files, as an installer would; the caller removes them.
  if (runs > 1) RemoveTree(argv[2]);
  std::printf("%.3fs (%d progress events, %.1f MB written at %.1f MB/s, peak private memory %.1f MB)\n", best, events,
              static_cast<double>(written) / 1e6, static_cast<double>(written) / 1e6 / best,
              static_cast<double>(peakPrivate) / 1e6);
  return 0;
}
