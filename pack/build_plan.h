// What `build` will make, settled from the options and the manifest before any step reads it:
// the output, the compression and the signing. The steps take it as it is.
#pragma once

#include <filesystem>
#include <string>

#include "formats/compression_methods.h"
#include "pack/build_failure.h"
#include "pack/commands.h"
#include "pack/manifest.h"
#include "pack/signing.h"
#include "pack/zip_writer.h"

namespace onesetup::build {

using Compression = compression::Method;

struct Plan {
  std::filesystem::path output;
  std::filesystem::path stub;
  Compression compression = Compression::Deflate;
  zip::Method method = zip::Method::Deflated;  // of the zip's entries (stored in a solid archive)
  // The compression's row: its name, its form, its levels.
  const compression::MethodRow& Row() const { return compression::RowOf(compression); }
  bool Solid() const { return Row().form == compression::ArchiveForm::kSolid; }
  int level = 0;
  // The command line's settings, the manifest's [signing] filling the rest, and the description
  // shown by the signature prompt: given, else the product's name, else the software's.
  signing::Settings signing;
  unsigned jobs = 0;  // threads that compress; 0: one per processor
  uint64_t memoryLimit = 0;  // what the threads of a solid compression may take
  bool quiet = false;
  bool verbose = false;
  bool progress = false;  // draw progress bars (on a terminal, unless quiet)
};

// The plan; the manifest is complete (its required keys are present).
Plan MakePlan(const commands::BuildOptions& options, const manifest::Manifest& manifest);

// lzma compression needs a builder built with liblzma. A failure at the manifest's key when the
// manifest chose it.
Outcome CheckCompression(const Plan& plan, const commands::BuildOptions& options, const manifest::Manifest& manifest);

}  // namespace onesetup::build
