// Installers as files: the stub with a package section added, the package after it, and the
// package read back.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/file_io.h"

namespace onesetup {

// Writes stub + package to `output` (all or nothing). False with `error` on failure.
bool WriteInstaller(const std::filesystem::path& stub, std::string_view package, const std::filesystem::path& output,
                    std::string& error);

// The same for a package given in pieces (not copied), from stub bytes already read.
bool WriteInstallerInPieces(std::string_view stubBytes, const std::filesystem::path& stubPath,
                            std::span<const std::string_view> package, const std::filesystem::path& output,
                            std::string& error, const fileio::WriteProgress& progress = {});

// The same for a package whose last pieces are known only later (its seal, computed while the
// first pieces are written): `late` is called once the first pieces are out and gives the rest,
// `lateSize` bytes in all, or nothing with `error`, which abandons the file.
using LatePieces = std::function<std::optional<std::vector<std::string>>(std::string& error)>;
bool WriteInstallerWithLatePieces(std::string_view stubBytes, const std::filesystem::path& stubPath,
                                  std::span<const std::string_view> early, uint64_t lateSize, const LatePieces& late,
                                  const std::filesystem::path& output, std::string& error,
                                  const fileio::WriteProgress& progress = {});
// The same into a file the caller has opened already, closed when all went well; the caller
// commits it (or signs it first).
bool WriteInstallerWithLatePieces(std::string_view stubBytes, const std::filesystem::path& stubPath,
                                  std::span<const std::string_view> early, uint64_t lateSize, const LatePieces& late,
                                  fileio::AtomicFile& file, std::string& error,
                                  const fileio::WriteProgress& progress = {});

// Where the package starts in the file of an installer made from `stubBytes`, or nothing with
// `error` when the stub cannot take a package.
std::optional<uint64_t> PackageStart(std::string_view stubBytes, const std::filesystem::path& stubPath,
                                     std::string& error);

// Checks that `stubBytes` is a stub a package can be added to, before any long work.
bool CheckStub(std::string_view stubBytes, const std::filesystem::path& stubPath, std::string& error);

// The package bytes inside an installer file's bytes, or nothing with `error`.
std::optional<std::string_view> PackageInInstaller(std::string_view installerBytes, std::string& error);

}  // namespace onesetup
