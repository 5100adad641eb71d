// `inspect --json` and the file properties `inspect --field` gives beside the package's fields.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pack/authenticode.h"

namespace onesetup {

// Everything `inspect` prints, as one JSON object: the package's sizes, seal, fields (texts as
// UTF-8, byte-sets by size), archive and entries, version information, the sections' breaks and
// the signature with its digests against the image hash (`hashing`). `sound` tells whether the
// seal matches and the archive's stream decodes (the exit code's condition).
std::string InspectJson(std::string_view file, const std::filesystem::path& path, const std::filesystem::path& caFile,
                        std::string_view package, const authenticode::HashingReport& hashing, bool& sound);

// The file version of an executable's version information ("2.5.1.0"), or nothing.
std::optional<std::string> FileVersionOf(std::string_view file);

// The file properties --field takes besides the package's fields.
constexpr std::string_view kPropertyFields[] = {"version", "signer"};

}  // namespace onesetup
