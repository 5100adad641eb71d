// `onesetup-pack sign`: an Authenticode signature for an installer built earlier.
#include <cstdio>

#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/installer_image.h"
#include "pack/pe_headers.h"
#include "pack/pe_layout.h"

namespace onesetup::commands {

int Sign(const SignOptions& options) {
  std::string error;
  std::string shown = fileio::Utf8FromPath(options.installer);
  auto bytes = fileio::ReadWholeFile(options.installer, error);
  if (!bytes) {
    std::fprintf(stderr, "onesetup-pack: %s\n", error.c_str());
    return 1;
  }
  if (!PackageInInstaller(*bytes, error)) {
    std::fprintf(stderr, "onesetup-pack: %s: not an installer: %s\n", shown.c_str(), error.c_str());
    return 1;
  }
  // The signer hashes the file straight through, Windows the sections one after the other: bytes
  // between them would make a signature that Windows refuses.
  if (auto headers = pe::ReadImageHeaders(*bytes, error)) {
    std::vector<pe::RawDataBreak> breaks = pe::RawDataBreaks(*headers);
    if (!breaks.empty()) {
      std::fprintf(stderr,
                   "onesetup-pack: %s: cannot sign: its sections do not follow on each other (%s), so Windows "
                   "would not verify the signature\n",
                   shown.c_str(), pe::DescribeBreak(breaks.front()).c_str());
      return 1;
    }
  }
  signing::Settings settings = options.signing;
  if (settings.description.empty()) settings.description = options.installer.stem().string();
  std::filesystem::path output = options.output.empty() ? options.installer : options.output;
  if (!signing::SignFile(options.installer, output, settings, error)) {
    std::fprintf(stderr, "onesetup-pack: %s\n", error.c_str());
    return 1;
  }
  if (!options.quiet) std::printf("signed %s\n", fileio::Utf8FromPath(output).c_str());
  return 0;
}

}  // namespace onesetup::commands
