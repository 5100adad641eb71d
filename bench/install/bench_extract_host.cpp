// Extracts an archive with the portable reader and the host's file side, several times into
// fresh folders, and prints the best time.
//   bench_extract_host ARCHIVE.zip DESTINATION [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "install/zip_host_posix.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_extract_host ARCHIVE.zip DESTINATION [RUNS]\n");
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove_all(argv[2]);
    auto start = std::chrono::steady_clock::now();
    onesetup::zip::ZipError error = onesetup::zip::ExtractArchiveOnHost(argv[1], argv[2]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (error != onesetup::zip::ZipError::kOk) {
      std::fprintf(stderr, "extraction failed: %s\n", onesetup::zip::ZipErrorName(error));
      return 1;
    }
    if (seconds < best) best = seconds;
  }
  std::printf("%.3f\n", best);
  return 0;
}
