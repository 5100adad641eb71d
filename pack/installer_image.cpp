/*
 * Builds an installer file from a stub executable: the stub's image gains one small section that
 * records where the package lies, and the package follows the image. PlanPlaceSection parses the
 * stub and, like CheckStub, refuses a stub that already has the section or cannot take one.
 * InstallerFileWriter::Begin writes the planned head and a zeroed place, then the package streams
 * through a FileOutput. Finish writes the place and reads the written bytes back into the image
 * checksum. It then appends the late pieces and writes the checksum. PackageInInstaller reads
 * either form of the section back from bytes in memory.
 */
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

// The checks of a parsed stub: it carries no package yet, and a trial with an empty payload finds
// every other fault that would keep a section from being added.
bool CheckStubImage(const pe::Image& stub, const std::filesystem::path& stubPath, std::string& error) {
  std::string sectionError;
  // A stub that already has the section is refused before any planning; the lookup's own error
  // text is not used.
  if (stub.FindSection(kSectionName, sectionError)) {
    error = fileio::Utf8FromPath(stubPath) + ": already carries a package (not a bare stub)";
    return false;
  }
  // Planning a zero-byte section tests header space and layout without a payload, so a stub that
  // cannot take the section fails here.
  if (!stub.PlanSection(kSectionName, 0, sectionError)) {
    error = fileio::Utf8FromPath(stubPath) + ": " + sectionError;
    return false;
  }
  return true;
}

}  // namespace

// Parses the stub in memory and runs the writer's own checks, with each error prefixed by the
// stub's path.
bool CheckStub(std::string_view stubBytes, const std::filesystem::path& stubPath, std::string& error) {
  std::string parseError;
  auto stub = pe::Image::Parse(stubBytes, parseError);
  if (!stub) {
    error = fileio::Utf8FromPath(stubPath) + ": " + parseError;
    return false;
  }
  return CheckStubImage(*stub, stubPath, error);
}

namespace {

// The stub's image with the small section that says where the package is; the package starts
// where the head, that section's bytes and its padding end.
std::optional<pe::SectionAddition> PlanPlaceSection(std::string_view stubBytes, const std::filesystem::path& stubPath,
                                                    std::string& error) {
  std::string sectionError;
  auto stub = pe::Image::Parse(stubBytes, sectionError);
  if (!stub) {
    error = fileio::Utf8FromPath(stubPath) + ": " + sectionError;
    return std::nullopt;
  }
  if (!CheckStubImage(*stub, stubPath, error)) return std::nullopt;
  // The real plan reserves kPackagePlaceSize bytes, which Finish later overwrites with the
  // package's place.
  auto plan = stub->PlanSection(kSectionName, kPackagePlaceSize, sectionError);
  if (!plan) error = fileio::Utf8FromPath(stubPath) + ": " + sectionError;
  return plan;
}

uint64_t PackageStartIn(const pe::SectionAddition& plan) {
  // For example, a 4096-byte head, a place of P bytes and 512 bytes of padding put the package at
  // 4608 + P.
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
bool InstallerFileWriter::Begin(std::string_view stubBytes, const std::filesystem::path& stubPath, std::string& error) {
  auto plan = PlanPlaceSection(stubBytes, stubPath, error);
  if (!plan) return false;
  packageStart_ = PackageStartIn(*plan);
  // The place is written right where the head ends, at the start of the new section's bytes.
  placeOffset_ = plan->head.size();
  checksumOffset_ = plan->checksumOffset;
  // The place is filled in when the package's size is known.
  if (!file_.Write(plan->head, error) || !file_.Write(std::string(kPackagePlaceSize + plan->tailPadding, '\0'), error))
    return false;
  // Package bytes are written from packageStart_, after the zeros just written for the place and
  // padding.
  output_ = std::make_unique<fileio::FileOutput>(file_, packageStart_);
  return true;
}

namespace {

// The file's first `size` bytes read back in order, in steps that keep the memory small.
bool ReadBackFile(fileio::AtomicFile& file, uint64_t size, pe::ChecksumSum& sum,
                  const InstallerFileWriter::ReadBack& readBack, std::string& error,
                  const fileio::WriteProgress& progress) {
  constexpr size_t kStep = size_t{4} << 20;
  // The buffer is at most 4 MiB, so a 10 MiB file is read in steps of 4, 4 and 2 MiB.
  std::string buffer(static_cast<size_t>(std::min<uint64_t>(size, kStep)), '\0');
  for (uint64_t at = 0; at < size;) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(size - at, kStep));
    if (!file.ReadAt(at, buffer.data(), step, error)) return false;
    std::string_view piece(buffer.data(), step);
    // Every byte goes into the checksum sum; readBack, when set, sees the same piece with its
    // offset.
    sum.Add(piece);
    if (readBack) readBack(at, piece);
    at += step;
    if (progress) progress(at);
  }
  return true;
}

}  // namespace

bool InstallerFileWriter::Finish(uint64_t lateSize, const ReadBack& readBack, const LatePieces& late,
                                 std::string& error, const fileio::WriteProgress& progress) {
  if (!output_->Flush(error)) return false;
  uint64_t written = output_->Size();
  // The size includes the late pieces not yet written, so the place covers them: 1000 bytes
  // written with packageStart_ 600 and lateSize 50 give 450.
  uint64_t packageSize = written - packageStart_ + lateSize;
  // The limit is checked before the place is written.
  if (!CheckInstallerFileLimit(packageStart_ + packageSize, "the package of " + ShowBytes(packageSize) + " needs",
                               error))
    return false;
  pe::ChecksumSum sum;
  // The place is written before the read-back so that the checksum covers its final bytes.
  if (!file_.WriteAt(placeOffset_, PackagePlace(packageStart_, packageSize), error) ||
      !ReadBackFile(file_, written, sum, readBack, error, progress))
    return false;
  auto rest = late(error);
  if (!rest) return false;
  uint64_t restSize = 0;
  for (const std::string& piece : *rest) restSize += piece.size();
  // The place already records a size that includes lateSize, so late pieces of any other total are
  // refused.
  if (restSize != lateSize) {
    error = "internal error: the package's last pieces have another size than announced";
    return false;
  }
  // The late pieces are added to the sum after the read-back, which keeps the sum in file order.
  for (const std::string& piece : *rest) {
    if (!file_.Write(piece, error)) return false;
    sum.Add(piece);
  }
  std::string checksum;
  formats::Append32(checksum, sum.Finish());
  // The checksum goes in last, at the offset the plan gave, and only then is the file closed.
  return file_.WriteAt(checksumOffset_, checksum, error) && file_.Close(error);
}

bool WriteInstallerInPieces(std::string_view stubBytes, const std::filesystem::path& stubPath,
                            std::span<const std::string_view> package, const std::filesystem::path& output,
                            std::string& error) {
  fileio::AtomicFile file(output);
  InstallerFileWriter writer(file);
  if (!file.Open(error) || !writer.Begin(stubBytes, stubPath, error)) return false;
  for (std::string_view piece : package)
    if (!writer.Package().Append(piece)) {
      error = writer.Package().Problem();
      return false;
    }
  // Nothing arrives late here, so Finish gets a lateSize of 0 and no read-back callback.
  auto nothingLate = [](std::string&) { return std::make_optional(std::vector<std::string>()); };
  return writer.Finish(0, {}, nothingLate, error) && file.Commit(true, error);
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
  // A package held in the section itself is tried first; otherwise the payload is read as a place.
  if (auto held = UnwrapPackageSection(section->payload)) return held;
  auto place = UnwrapPackagePlace(section->payload);
  // The bound subtracts the offset instead of adding the size, so an offset plus size that
  // overflows cannot pass.
  if (place && place->offset <= installerBytes.size() && place->size <= installerBytes.size() - place->offset)
    return installerBytes.substr(static_cast<size_t>(place->offset), static_cast<size_t>(place->size));
  error = "the package section is damaged";
  return std::nullopt;
}

}  // namespace onesetup
