// `build --sbom`: the bill of materials of the installer just written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "pack/build_failure.h"
#include "pack/manifest.h"
#include "pack/payload.h"

namespace onesetup::build {

struct BillOfMaterialsInputs {
  const std::filesystem::path& installer;  // the finished file, signed where it was to be
  const manifest::Manifest& manifest;
  const payload::Listing& listing;
  std::string_view stub;
  std::optional<int64_t> sourceDate;
};

// Writes the CycloneDX document of the installer to `destination`, with the SHA-256 of the
// installer and of every payload file, read again from the payload folder: a file that no longer
// has the size it was archived with fails the step, as the document would not describe it.
Outcome WriteBillOfMaterials(const std::filesystem::path& destination, const BillOfMaterialsInputs& inputs);

}  // namespace onesetup::build
