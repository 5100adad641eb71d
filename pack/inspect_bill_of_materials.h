// `inspect --sbom`: the bill of materials of an existing installer.
#pragma once

#include <filesystem>
#include <string>

#include "pack/archive_listing.h"
#include "pack/inspected_file.h"

namespace onesetup {

// Writes the CycloneDX document of the installer at `path` (already read into `file`, its package
// found, its archive listed) to `destination`. The archive records each file's size and CRC-32,
// not a digest, so the payload files carry no SHA-256 and the document says why. False with
// `error` naming the file when a read or the writing fails.
bool WriteInspectedBillOfMaterials(InspectedFile& file, const std::filesystem::path& path,
                                   const ArchiveListing& listing, const std::filesystem::path& destination,
                                   std::string& error);

}  // namespace onesetup
