#include "pack/installer_image.h"

#include <vector>

#include "core/package_format.h"
#include "core/package_reader.h"
#include "core/package_writer.h"
#include "formats/byte_writer.h"
#include "pack/image_limit.h"
#include "pack/pe_image.h"
#include "pack/progress.h"

namespace onesetup {

namespace {
constexpr std::string_view kSectionName(kPackageSectionName);
}  // namespace

bool CheckStub(std::string_view stubBytes, const std::filesystem::path& stubPath, std::string& error) {
  std::string sectionError;
  if (pe::FindSection(stubBytes, kSectionName, sectionError)) {
    error = fileio::Utf8FromPath(stubPath) + ": already carries a package (not a bare stub)";
    return false;
  }
  // A trial with an empty payload finds every other fault of the stub.
  if (!pe::PlanSection(stubBytes, kSectionName, 0, sectionError)) {
    error = fileio::Utf8FromPath(stubPath) + ": " + sectionError;
    return false;
  }
  return true;
}

bool WriteInstallerInPieces(std::string_view stubBytes, const std::filesystem::path& stubPath,
                            std::span<const std::string_view> package, const std::filesystem::path& output,
                            std::string& error, const fileio::WriteProgress& progress) {
  return WriteInstallerWithLatePieces(
      stubBytes, stubPath, package, 0, [](std::string&) { return std::make_optional(std::vector<std::string>()); },
      output, error, progress);
}

bool WriteInstallerWithLatePieces(std::string_view stubBytes, const std::filesystem::path& stubPath,
                                  std::span<const std::string_view> early, uint64_t lateSize, const LatePieces& late,
                                  const std::filesystem::path& output, std::string& error,
                                  const fileio::WriteProgress& progress) {
  fileio::AtomicFile file(output);
  return file.Open(error) &&
         WriteInstallerWithLatePieces(stubBytes, stubPath, early, lateSize, late, file, error, progress) &&
         file.Commit(true, error);
}

namespace {

// The stub's image with the small section that says where the package is; the package starts
// where the head, that section's bytes and its padding end.
std::optional<pe::SectionAddition> PlanPlaceSection(std::string_view stubBytes, const std::filesystem::path& stubPath,
                                                    std::string& error) {
  if (!CheckStub(stubBytes, stubPath, error)) return std::nullopt;
  std::string sectionError;
  auto plan = pe::PlanSection(stubBytes, kSectionName, kPackagePlaceSize, sectionError);
  if (!plan) error = fileio::Utf8FromPath(stubPath) + ": " + sectionError;
  return plan;
}

uint64_t PackageStartIn(const pe::SectionAddition& plan) {
  return plan.head.size() + kPackagePlaceSize + plan.tailPadding;
}

}  // namespace

std::optional<uint64_t> PackageStart(std::string_view stubBytes, const std::filesystem::path& stubPath,
                                     std::string& error) {
  auto plan = PlanPlaceSection(stubBytes, stubPath, error);
  if (!plan) return std::nullopt;
  return PackageStartIn(*plan);
}

// The file is the stub's image with one small section more, which says where the package is, and
// the package after it: the loader maps the image alone, whatever the package's size.
bool WriteInstallerWithLatePieces(std::string_view stubBytes, const std::filesystem::path& stubPath,
                                  std::span<const std::string_view> early, uint64_t lateSize, const LatePieces& late,
                                  fileio::AtomicFile& file, std::string& error, const fileio::WriteProgress& progress) {
  uint64_t packageSize = lateSize;
  for (std::string_view piece : early) packageSize += piece.size();
  auto plan = PlanPlaceSection(stubBytes, stubPath, error);
  if (!plan) return false;
  uint64_t packageStart = PackageStartIn(*plan);
  if (!CheckInstallerFileLimit(packageStart + packageSize, "the package of " + ShowBytes(packageSize) + " needs",
                               error))
    return false;
  pe::ChecksumSum sum;
  uint64_t written = 0;
  // Out in slices of 4 MiB, so that the progress moves on a big package.
  auto put = [&](std::string_view piece) {
    constexpr size_t kSlice = size_t{4} << 20;
    for (size_t at = 0; at < piece.size(); at += kSlice) {
      std::string_view slice = piece.substr(at, kSlice);
      if (!file.Write(slice, error)) return false;
      sum.Add(slice);
      written += slice.size();
      if (progress) progress(written);
    }
    return true;
  };
  if (!put(plan->head) || !put(PackagePlace(packageStart, packageSize)) || !put(std::string(plan->tailPadding, '\0')))
    return false;
  for (std::string_view piece : early)
    if (!put(piece)) return false;
  auto rest = late(error);
  if (!rest) return false;
  uint64_t restSize = 0;
  for (const std::string& piece : *rest) restSize += piece.size();
  if (restSize != lateSize) {
    error = "internal error: the package's last pieces have another size than announced";
    return false;
  }
  for (const std::string& piece : *rest)
    if (!put(piece)) return false;
  std::string checksum;
  formats::Append32(checksum, sum.Finish());
  return file.WriteAt(plan->checksumOffset, checksum, error) && file.Close(error);
}

bool WriteInstaller(const std::filesystem::path& stub, std::string_view package, const std::filesystem::path& output,
                    std::string& error) {
  auto stubBytes = fileio::ReadWholeFile(stub, error);
  if (!stubBytes) {
    error = "installer stub " + error;
    return false;
  }
  std::string_view pieces[] = {package};
  return WriteInstallerInPieces(*stubBytes, stub, pieces, output, error);
}

std::optional<std::string_view> PackageInInstaller(std::string_view installerBytes, std::string& error) {
  auto section = pe::FindSection(installerBytes, kSectionName, error);
  if (!section) return std::nullopt;
  if (auto held = UnwrapPackageSection(section->payload)) return held;
  auto place = UnwrapPackagePlace(section->payload);
  if (place && place->offset <= installerBytes.size() && place->size <= installerBytes.size() - place->offset)
    return installerBytes.substr(static_cast<size_t>(place->offset), static_cast<size_t>(place->size));
  error = "the package section is damaged";
  return std::nullopt;
}

}  // namespace onesetup
