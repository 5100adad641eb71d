#include "pack/inspected_file.h"

#include <algorithm>

#include "core/digest_ahead.h"
#include "core/package_format.h"
#include "core/package_reader.h"
#include "formats/byte_reader.h"
#include "pack/file_io.h"
#include "pack/file_ranges.h"
#include "pack/pe_headers.h"
#include "pack/pe_layout.h"

namespace onesetup {
namespace {

// Headers that would reach past this are read only this far, and so refused as damaged: no size
// that a file states makes `inspect` hold more of it.
constexpr uint64_t kLargestHead = uint64_t{16} << 20;
// The same for a resource section: a stub's is a few hundred KiB.
constexpr uint64_t kLargestResources = uint64_t{256} << 20;
// Read whatever the headers say: MZ header, PE header and a short section table fit in it.
constexpr uint64_t kSmallestHead = 4096;
// The optional header up to the end of the certificate table's directory entry in either form:
// PE32+ has its data directories at 112, and that entry is the fifth.
// The package is read through windows of this size.
constexpr size_t kPackageView = size_t{1} << 20;
constexpr uint64_t kOptionalHeaderRead = 112 + (pe::kCertificateDirectory + 1) * pe::DataDirectory::kSize;

// How many of the file's first bytes hold its headers: the MZ header, the PE signature, the file
// header, the optional header at least to the directory entries read, and the section table.
uint64_t HeadLength(zip::ByteSource& file) {
  uint64_t size = file.Size(), end = kSmallestHead;
  char mz[64];
  if (size >= sizeof mz && file.ReadAt(0, mz, sizeof mz)) {
    uint64_t fileHeaderAt = uint64_t{formats::FieldReader(std::string_view(mz, sizeof mz)).U32(0x3C)} + 4;
    char header[pe::FileHeader::kSize];
    if (fileHeaderAt <= size && sizeof header <= size - fileHeaderAt && file.ReadAt(fileHeaderAt, header, sizeof header)) {
      formats::FieldReader fields(std::string_view(header, sizeof header));
      uint64_t optionalAt = fileHeaderAt + pe::FileHeader::kSize;
      uint64_t tableEnd = optionalAt + fields.U16(pe::FileHeader::kSizeOfOptionalHeaderAt) +
                          uint64_t{fields.U16(pe::FileHeader::kNumberOfSectionsAt)} * pe::SectionHeader::kSize;
      end = std::max({end, tableEnd, optionalAt + kOptionalHeaderRead});
    }
  }
  return std::min({size, end, kLargestHead});
}

}  // namespace

bool InspectedFile::Open(const std::filesystem::path& path, std::string& error) {
  if (!file_.Open(path, error)) return false;
  head_.resize(static_cast<size_t>(HeadLength(file_)));
  if (file_.Failed() || !file_.ReadAt(0, head_.data(), head_.size())) {
    error = fileio::Utf8FromPath(path) + ": cannot read";
    return false;
  }
  return true;
}

std::optional<ByteRange> InspectedFile::Package(std::string& error) {
  auto headers = pe::ReadImageHeaders(head_, Size(), error);
  if (!headers) return std::nullopt;
  for (const pe::SectionHeader& s : headers->sections) {
    if (s.TrimmedName() != std::string_view(kPackageSectionName)) continue;
    if (s.EndOfRawData() > Size()) {
      error = "damaged Windows executable (section past the end of the file)";
      return std::nullopt;
    }
    // The payload's first bytes say which form it has: a package held (tag and length ahead of
    // it) or the place of one after the image.
    uint64_t payloadSize = std::min(s.virtualSize, s.sizeOfRawData);
    std::string start(static_cast<size_t>(std::min<uint64_t>(payloadSize, kPackagePlaceSize)), '\0');
    if (!file_.ReadAt(s.pointerToRawData, start.data(), start.size())) {
      error = "the package section cannot be read";
      return std::nullopt;
    }
    if (auto held = PackageInSection(start, payloadSize))
      return ByteRange{s.pointerToRawData + held->offset, held->size};
    auto place = UnwrapPackagePlace(start);
    if (place && place->offset <= Size() && place->size <= Size() - place->offset) return place;
    error = "the package section is damaged";
    return std::nullopt;
  }
  error = "no installer package in this executable";
  return std::nullopt;
}

bool InspectedFile::ReadPackage(std::string& error) {
  auto place = Package(error);
  if (!place) return false;
  package_ = *place;
  packageBytes_ = std::make_unique<fileio::FilePackageBytes>(file_, package_);
  ranges_ = LocatePackage(*packageBytes_, kPackageView);
  window_ = packageBytes_->OpenWindow();
  computedSeal_ = SealOfInstallData(*window_, ranges_.installData);
  storedSeal_ = ToText(CopyRange(*window_, ranges_.sealContent));
  return true;
}

bool InspectedFile::SealMatches() const { return TextEquals(storedSeal_, computedSeal_); }

ByteRange InspectedFile::FieldInFile(PackageField field) const {
  ByteRange range = ranges_.fields[static_cast<size_t>(field)];
  return {package_.offset + range.offset, range.size};
}

std::string InspectedFile::CopyField(PackageField field) {
  return CopyRange(*window_, ranges_.fields[static_cast<size_t>(field)]);
}

bool InspectedFile::ForEachFieldPiece(PackageField field, const std::function<bool(std::string_view)>& take) {
  return ForEachPiece(*window_, ranges_.fields[static_cast<size_t>(field)], kPackageView, take);
}

std::optional<pe::ResourceSection> InspectedFile::Resources(std::string& error) {
  if (!resourcesRead_) {
    resourcesRead_ = true;
    auto headers = pe::ReadImageHeaders(head_, Size(), resourceError_);
    auto place = headers ? pe::LocateResources(head_, *headers, Size(), resourceError_) : std::nullopt;
    // The place lies inside the file (LocateResources checks it), which bounds what is read.
    if (place && place->size > kLargestResources) {
      resourceError_ = "damaged Windows executable (resources of " + std::to_string(place->size) + " bytes)";
      place.reset();
    }
    if (place) {
      resourceBytes_.resize(static_cast<size_t>(place->size));
      if (file_.ReadAt(place->offset, resourceBytes_.data(), resourceBytes_.size()))
        resources_ = pe::ResourceSection{resourceBytes_, place->address};
      else
        resourceError_ = "the resources cannot be read";
    }
  }
  error = resourceError_;
  return resources_;
}

bool InspectedFile::CarriesSignature() const {
  std::string error;
  auto headers = pe::ReadImageHeaders(head_, Size(), error);
  return headers && pe::IsSigned(head_, *headers);
}

}  // namespace onesetup
