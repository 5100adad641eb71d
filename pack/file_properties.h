// What a file manager shows of an installer: its version information and its signature, for
// `inspect`.
#pragma once

#include <filesystem>
#include <string_view>

namespace onesetup {

// Prints the version information (versions, then each table's texts) and the signature (none, or
// the signer's subject and whether it verifies against `caFile`, empty for the system's
// certificates). False when a signature is present and does not verify.
bool PrintFileProperties(std::string_view file, const std::filesystem::path& path, const std::filesystem::path& caFile);

}  // namespace onesetup
