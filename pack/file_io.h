// Whole-file reads and all-or-nothing writes for the builder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace onesetup::fileio {

// The file's bytes, or nothing with `error` saying why.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string& error);

// Writes `bytes` to a temporary name beside `path` and renames it into place, so that a failure
// never leaves a partial file at `path`. `executable` sets the execute bits where that means something.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool executable,
                         std::string& error);

}  // namespace onesetup::fileio
