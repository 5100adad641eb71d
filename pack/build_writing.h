// The writing of `build`: the installer file from its front (the stub, the install data with the
// archive zipped straight into the file, the seal), the marker conflicts that stop it reported.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/package_format.h"
#include "pack/build_failure.h"
#include "pack/build_plan.h"
#include "pack/file_io.h"
#include "pack/manifest.h"
#include "pack/payload.h"

namespace onesetup::build {

// The texts of the package's fields in code page 936, by field (the archive's is empty).
using FieldTexts = std::array<std::string, kPackageFieldCount>;

struct WriteInput {
  const std::string& stub;  // the stub with the installer's resources
  const FieldTexts& fields;
  const payload::Listing& listing;
  const manifest::Manifest& manifest;  // the settings a conflict is reported at
  std::optional<int64_t> sourceDate;   // the time of every entry, when set
};

struct Written {
  uint64_t archiveSize = 0;
  uint64_t installerSize = 0;
};

// Writes the installer into `output` (opened, not committed). Memory holds the fields and the
// zipping's buffers, never the archive.
Result<Written> WriteInstallerFile(const Plan& plan, const WriteInput& input, fileio::AtomicFile& output);

}  // namespace onesetup::build
