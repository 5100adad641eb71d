// What a file manager shows of an installer: its version information and its signature, for
// `inspect`.
#pragma once

#include <filesystem>

#include "pack/authenticode.h"
#include "pack/inspected_file.h"

namespace onesetup {

// Prints the version information (versions, then each table's texts), the libraries the stub
// records with their licences (none for a stub without the record), whether the sections' raw
// data follow on each other, and the signature (none, or the signer's subject, whether it
// verifies against `caFile`, empty for the system's certificates, and each digest it holds
// against the image hash Windows computes, from `hashing`). False when a signature is present and does not
// verify.
bool PrintFileProperties(InspectedFile& file, const std::filesystem::path& path, const std::filesystem::path& caFile,
                         const authenticode::HashingReport& hashing);

}  // namespace onesetup
