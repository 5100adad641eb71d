// make_bench_package SIZE_MB OUT [ICON COVER]: a sealed package shaped like a real one (archive
// first, then the texts, an icon and a cover) whose archive holds SIZE_MB megabytes of random bytes.
// Without ICON and COVER files the two pictures are filler bytes of a real package's sizes, enough
// for reading the package; a package that the window shows needs real ones.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "core/package_writer.h"

namespace {

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace onesetup;
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: make_bench_package SIZE_MB OUT [ICON COVER]\n");
    return 2;
  }
  size_t archiveBytes = static_cast<size_t>(std::atof(argv[1]) * 1024 * 1024);
  std::string archive(archiveBytes, '\0');
  std::mt19937_64 random(1);
  for (size_t i = 0; i + 8 <= archive.size(); i += 8) {
    uint64_t v = random();
    for (int k = 0; k < 8; ++k) archive[i + k] = static_cast<char>(v >> (8 * k));
  }
  // Like a real archive, the random bytes hold a '<' (the markers' first byte) every 256 bytes or
  // so; a whole marker of ten or more bytes appearing by chance is out of the question.
  std::string icon(4286, '\1'), cover(84894, '\2'), licence(829, 'L'), agreement(625, 'A');
  if (argc == 5) {
    icon = ReadWholeFile(argv[3]);
    cover = ReadWholeFile(argv[4]);
  }
  PackageFields fields{};
  fields[static_cast<size_t>(PackageField::Archive)] = archive;
  fields[static_cast<size_t>(PackageField::LicenseTitle)] = "title";
  fields[static_cast<size_t>(PackageField::LicenseText)] = licence;
  fields[static_cast<size_t>(PackageField::AgreementText)] = agreement;
  fields[static_cast<size_t>(PackageField::Icon)] = icon;
  fields[static_cast<size_t>(PackageField::Cover)] = cover;
  fields[static_cast<size_t>(PackageField::SoftwareName)] = "bench";
  ByteSet package = ComposeSealedPackage(ComposeInstallData(fields));
  std::ofstream(argv[2], std::ios::binary).write(package.data(), static_cast<std::streamsize>(package.size()));
  return 0;
}
