#include <cstdio>

#include "core/package_format.h"
#include "core/package_writer.h"
#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/installer_image.h"

namespace onesetup::commands {

int Embed(const EmbedOptions& options) {
  std::string error;
  auto package = fileio::ReadWholeFile(options.package, error);
  if (!package) {
    std::fprintf(stderr, "onesetup-pack: %s\n", error.c_str());
    return 1;
  }
  if (!WriteInstaller(options.stub, *package, options.output, error)) {
    std::fprintf(stderr, "onesetup-pack: %s\n", error.c_str());
    return 1;
  }
  if (!options.quiet)
    std::printf("wrote %s (package of %zu bytes)\n", fileio::Utf8FromPath(options.output).c_str(), package->size());
  return 0;
}

}  // namespace onesetup::commands
