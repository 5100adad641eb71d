// Installers as files: the stub with a package section added, and the package read back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace onesetup {

// Writes stub + package to `output` (all or nothing). False with `error` on failure.
bool WriteInstaller(const std::filesystem::path& stub, std::string_view package,
                    const std::filesystem::path& output, std::string& error);

// The package bytes inside an installer file's bytes, or nothing with `error`.
std::optional<std::string_view> PackageInInstaller(std::string_view installerBytes, std::string& error);

}  // namespace onesetup
