// An installer as `inspect` reads it: its headers held in memory, every other byte read where it
// is needed through bounded reads, so that memory stays the same whatever the file's size.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/package_bytes.h"
#include "core/package_locator.h"
#include "core/text.h"
#include "pack/input_file.h"
#include "pack/pe_resources.h"

namespace onesetup {

class InspectedFile {
 public:
  // Opens the file and reads its first bytes, which hold every header; false with `error` naming
  // the file when it cannot be opened or read.
  bool Open(const std::filesystem::path& path, std::string& error);

  fileio::InputFile& Bytes() { return file_; }
  uint64_t Size() const { return file_.Size(); }
  // The file's first bytes, up to the end of its section table (all of a shorter file).
  std::string_view Head() const { return head_; }

  // Finds the package, the places of its parts and its seal as the installer does, reading it
  // twice through one window; false with `error` as PackageInInstaller says.
  bool ReadPackage(std::string& error);
  uint64_t PackageSize() const { return package_.size; }
  const PackageRanges& Ranges() const { return ranges_; }
  const Text& StoredSeal() const { return storedSeal_; }
  const Text& ComputedSeal() const { return computedSeal_; }
  bool SealMatches() const;
  // Where a field's content lies in the file.
  ByteRange FieldInFile(PackageField field) const;
  // A field's content copied out (the texts, as the installer copies them).
  std::string CopyField(PackageField field);
  // Passes a field's content to `take` in pieces; false when `take` is.
  bool ForEachFieldPiece(PackageField field, const std::function<bool(std::string_view)>& take);
  // The resource section, read at the first call; nothing as pe::FindResourceSection says.
  std::optional<pe::ResourceSection> Resources(std::string& error);
  // Whether the certificate table entry is set (pe::CarriesSignature).
  bool CarriesSignature() const;

 private:
  std::optional<ByteRange> Package(std::string& error);

  fileio::InputFile file_;
  std::string head_;
  ByteRange package_;
  std::unique_ptr<PackageBytes> packageBytes_;
  std::unique_ptr<PackageWindow> window_;
  PackageRanges ranges_;
  Text storedSeal_, computedSeal_;
  bool resourcesRead_ = false;
  std::optional<pe::ResourceSection> resources_;
  std::string resourceBytes_;
  std::string resourceError_;
};

}  // namespace onesetup
