// `inspect --json` and the file properties `inspect --field` gives beside the package's fields.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/version_resource.h"
#include "pack/authenticode.h"
#include "pack/inspected_file.h"

namespace onesetup {

// Everything `inspect` prints, as one JSON object: the package's sizes, seal, fields (texts as
// UTF-8, byte-sets by size), archive and entries, version information, the stub's components, the
// sections' breaks and the signature with its digests against the image hash (`hashing`). The
// package must have been read (InspectedFile::ReadPackage). `sound` tells whether the seal
// matches and the archive's stream decodes (the exit code's condition).
std::string InspectJson(InspectedFile& file, const std::filesystem::path& path, const std::filesystem::path& caFile,
                        const authenticode::HashingReport& hashing, bool& sound);

// The version information of an executable, or nothing.
std::optional<formats::VersionInfo> VersionInfoOf(InspectedFile& file);

// The file version of an executable's version information ("2.5.1.0"), or nothing.
std::optional<std::string> FileVersionOf(InspectedFile& file);

// The file properties --field takes besides the package's fields.
constexpr std::string_view kPropertyFields[] = {"version", "signer"};

}  // namespace onesetup
