#include <cstdio>
#include <system_error>

#include "core/package_format.h"
#include "core/package_writer.h"
#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/image_limit.h"
#include "pack/installer_image.h"
#include "pack/progress.h"

namespace onesetup::commands {

namespace {
int Fail(const std::string& error) {
  std::fprintf(stderr, "onesetup-pack: %s\n", error.c_str());
  return 1;
}
}  // namespace

int Embed(const EmbedOptions& options) {
  std::string error;
  auto stub = fileio::ReadWholeFile(options.stub, error);
  if (!stub) return Fail("installer stub " + error);
  // The package's size alone tells whether the installer file would be too large: told before its
  // bytes are read.
  std::error_code code;
  uint64_t size = std::filesystem::file_size(options.package, code);
  auto start = PackageStart(*stub, options.stub, error);
  if (!start) return Fail(error);
  if (!code && !CheckInstallerFileLimit(*start + size, "the package of " + ShowBytes(size) + " needs", error))
    return Fail(error);
  auto package = fileio::ReadWholeFile(options.package, error);
  if (!package) return Fail(error);
  std::string_view pieces[] = {*package};
  if (!WriteInstallerInPieces(*stub, options.stub, pieces, options.output, error)) return Fail(error);
  if (!options.quiet)
    std::printf("wrote %s (package of %zu bytes)\n", fileio::Utf8FromPath(options.output).c_str(), package->size());
  return 0;
}

}  // namespace onesetup::commands
