// Installers as files: the stub with a package section added, the package after it, and the
// package read back.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/file_io.h"
#include "pack/file_output.h"
#include "pack/zip_writer.h"

namespace onesetup {

// Writes stub + package to `output` (all or nothing). False with `error` on failure.
bool WriteInstaller(const std::filesystem::path& stub, std::string_view package, const std::filesystem::path& output,
                    std::string& error);

// The same for a package given in pieces (not copied), from stub bytes already read.
bool WriteInstallerInPieces(std::string_view stubBytes, const std::filesystem::path& stubPath,
                            std::span<const std::string_view> package, const std::filesystem::path& output,
                            std::string& error);

// An installer file written from its front to its end, for a package whose size is known only
// when it is all written: the stub's image with the section that says where the package is, then
// the package's bytes through Package(), then at Finish its last pieces (a seal computed from what
// was written). Finish reads the file back once from its start, for the loader's checksum and for
// a caller that digests the bytes; nothing is held whole in memory.
class InstallerFileWriter {
 public:
  explicit InstallerFileWriter(fileio::AtomicFile& file) : file_(file) {}
  InstallerFileWriter(const InstallerFileWriter&) = delete;
  InstallerFileWriter& operator=(const InstallerFileWriter&) = delete;

  // Writes the image; false with `error` when the stub cannot take a package.
  bool Begin(std::string_view stubBytes, const std::filesystem::path& stubPath, std::string& error);
  // Where the package's bytes go; its offsets count from the file's start.
  zip::Output& Package() { return *output_; }
  uint64_t PackageStart() const { return packageStart_; }

  // Called in order with every byte of the file as it is read back, with its offset in the file.
  using ReadBack = std::function<void(uint64_t offset, std::string_view bytes)>;
  // Gives the package's last pieces, `lateSize` bytes in all, once the file has been read back,
  // or nothing with `error`, which abandons the file.
  using LatePieces = std::function<std::optional<std::vector<std::string>>(std::string& error)>;
  // Ends the package: checks the file's size against the limit, puts in where the package is,
  // reads the file back (`readBack`, `progress` in bytes read), appends the last pieces and puts
  // in the checksum. The file is closed when all went well; the caller commits it (or signs it).
  bool Finish(uint64_t lateSize, const ReadBack& readBack, const LatePieces& late, std::string& error,
              const fileio::WriteProgress& progress = {});

 private:
  fileio::AtomicFile& file_;
  std::unique_ptr<fileio::FileOutput> output_;
  uint64_t packageStart_ = 0;
  size_t placeOffset_ = 0;
  size_t checksumOffset_ = 0;
};

// Where the package starts in the file of an installer made from `stubBytes`, or nothing with
// `error` when the stub cannot take a package.
std::optional<uint64_t> PackageStart(std::string_view stubBytes, const std::filesystem::path& stubPath,
                                     std::string& error);

// Checks that `stubBytes` is a stub a package can be added to, before any long work.
bool CheckStub(std::string_view stubBytes, const std::filesystem::path& stubPath, std::string& error);

// The package bytes inside an installer file's bytes, or nothing with `error`.
std::optional<std::string_view> PackageInInstaller(std::string_view installerBytes, std::string& error);

}  // namespace onesetup
