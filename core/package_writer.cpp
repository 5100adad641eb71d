/*
 * Builds packages as plain concatenations of marker-delimited content. The install data is each
 * field's content between its own opening and closing markers. The package is the install-data
 * section followed by the seal section. Content is never escaped, so FindMarkerConflicts reports
 * any content that would stop the reader's first-occurrence search from finding its own bytes. The
 * section headers put the tag and sizes at fixed offsets for the reader's unwrapping functions.
 */
#include "core/package_writer.h"

#include "core/seal.h"
#include "formats/byte_writer.h"

namespace onesetup {

namespace {
std::vector<PackageField> FieldOrder(const std::vector<PackageField>& order) {
  // An empty order means every field in kFieldFormats order. That is the default order
  // FindMarkerConflicts assumes.
  if (!order.empty()) return order;
  std::vector<PackageField> all;
  for (const FieldFormat& format : kFieldFormats) all.push_back(format.field);
  return all;
}
}  // namespace

ByteSet ComposeInstallData(const PackageFields& fields, const std::vector<PackageField>& order) {
  ByteSet data;
  for (PackageField field : FieldOrder(order)) {
    const Marker& m = FormatOf(field).marker;
    // Content is appended verbatim between the markers.
    data.append(m.open).append(fields[static_cast<size_t>(field)]).append(m.close);
  }
  return data;
}

SectionPieces SealSection(std::string_view seal) { return {kSealMarker.open, seal, kSealMarker.close}; }

ByteSet ComposePackage(std::string_view installData, std::string_view seal) {
  ByteSet package;
  package.append(kInstallDataMarker.open).append(installData).append(kInstallDataMarker.close);
  for (std::string_view piece : SealSection(seal)) package.append(piece);
  return package;
}

ByteSet ComposeSealedPackage(std::string_view installData) {
  return ComposePackage(installData, ComputePackageSeal(installData));
}

ByteSet PackageSectionHeader(uint32_t packageSize) {
  ByteSet header(kPackageSectionHeaderSize, '\0');
  formats::Put32(header, 0, kPackageSectionTag);
  formats::Put32(header, 4, packageSize);
  return header;
}

ByteSet PackagePlace(uint64_t fileOffset, uint64_t packageSize) {
  ByteSet place(kPackagePlaceSize, '\0');
  formats::Put32(place, 0, kPackagePlaceTag);
  // Each 64-bit value is written as its low word then its high word. An offset of 0x100000002 puts
  // 2 at byte 8 and 1 at byte 12. Bytes 4 to 7 stay zero, which the reader requires of the
  // reserved word.
  formats::Put32(place, 8, static_cast<uint32_t>(fileOffset));
  formats::Put32(place, 12, static_cast<uint32_t>(fileOffset >> 32));
  formats::Put32(place, 16, static_cast<uint32_t>(packageSize));
  formats::Put32(place, 20, static_cast<uint32_t>(packageSize >> 32));
  return place;
}

ByteSet WrapPackageSection(std::string_view package) {
  // The size is cut to 32 bits, so a package of 4 GiB or more gets a wrong length.
  return PackageSectionHeader(static_cast<uint32_t>(package.size())).append(package);
}

// The reader takes first occurrences: the seal and install-data markers over the whole package,
// and each field's opening marker over the install data from its start. So no content may hold the
// section markers, its own closing marker, or the opening marker of a field that follows it.
std::vector<std::string_view> MarkersForbiddenIn(PackageField field) {
  // The field's value indexes kFieldFormats, so only fields later in the table add their opening
  // markers below.
  size_t i = static_cast<size_t>(field);
  std::vector<std::string_view> markers{kInstallDataMarker.open, kInstallDataMarker.close, kSealMarker.open,
                                        kFieldFormats[i].marker.close};
  for (size_t later = i + 1; later < kFieldFormats.size(); ++later) markers.push_back(kFieldFormats[later].marker.open);
  return markers;
}

std::vector<MarkerConflict> FindMarkerConflicts(const PackageFields& fields) {
  std::vector<MarkerConflict> conflicts;
  // Each field is checked against each of its forbidden markers. A field holding several markers
  // gives one conflict per marker. An empty field never matches, because a search in empty bytes
  // finds nothing.
  for (const FieldFormat& format : kFieldFormats)
    for (std::string_view marker : MarkersForbiddenIn(format.field))
      if (FindBytesFrom(fields[static_cast<size_t>(format.field)], marker, 0) != kNotFound)
        conflicts.push_back({format.field, marker});
  return conflicts;
}

}  // namespace onesetup
