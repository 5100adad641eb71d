// Times the reading of the package carried by this executable (seal plus the twelve
// fields, the work of the installer's start-up) and prints throughput and peak memory. The first
// reading is also timed from the creation of the process: loading the image, the package's pages
// coming in from the file and the seal, all that stands before the installer's first window.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string_view>

#include "bench/load_package/process_clock_win.h"
#include "core/embedded_package.h"
#include "core/installer_state.h"
#include "core/md5.h"
#include "core/package_reader.h"

int main(int argc, char** argv) {
  using namespace onesetup;
  // The floor that no installer can go below: the system's own work to start a process of this
  // image, up to its first line of code.
  if (argc > 1 && std::string_view(argv[1]) == "--start") {
    std::printf("process start alone: %.1f ms\n", SecondsSinceProcessCreation() * 1000);
    return 0;
  }
  std::shared_ptr<const PackageBytes> package = EmbeddedPackage();
  if (package->Size() == 0) {
    std::fprintf(stderr, "no package in this executable\n");
    return 1;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  double best = 1e30;
  double fromStart = 0;
  for (int round = 0; round < 3; ++round) {
    InstallerState state;
    QueryPerformanceCounter(&start);
    PackageReading reading = ReadPackage(CheckPackage(package), state);
    QueryPerformanceCounter(&end);
    if (reading.verdict != PackageVerdict::Accepted) {
      std::fprintf(stderr, "package refused\n");
      return 1;
    }
    if (round == 0) fromStart = SecondsSinceProcessCreation();
    double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    if (seconds < best) best = seconds;
  }
  QueryPerformanceCounter(&start);
  // MD5 alone over the same bytes, read through a window the same way.
  Md5 md5;
  ForEachPiece(*package->OpenWindow(), ByteRange{0, package->Size()}, kLargestPackageView, [&](std::string_view piece) {
    md5.Update(piece);
    return true;
  });
  Text digest = DigestHex(md5.Finish());
  QueryPerformanceCounter(&end);
  double md5Seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  double size = static_cast<double>(package->Size());
  double megabytes = size / (1024.0 * 1024.0);
  std::printf("MD5 alone over the package: %.0f MB/s\n", megabytes / md5Seconds);
  std::printf("package %.1f MB: process start to package read (on one thread) %.1f ms = %.2f x MD5 alone (%.1f ms)\n",
              megabytes, fromStart * 1000, fromStart / md5Seconds, md5Seconds * 1000);
  std::printf(
      "package %.1f MB: read in %.1f ms, %.0f MB/s; peak working set %.1f MB (%.2f x package), "
      "peak private %.1f MB (%.2f x package)\n",
      megabytes, best * 1000, megabytes / best, memory.PeakWorkingSetSize / 1048576.0,
      static_cast<double>(memory.PeakWorkingSetSize) / size, memory.PeakPagefileUsage / 1048576.0,
      static_cast<double>(memory.PeakPagefileUsage) / size);
  return 0;
}
