#include "core/package_writer.h"

#include "core/seal.h"
#include "formats/byte_writer.h"

namespace onesetup {

namespace {
std::vector<PackageField> FieldOrder(const std::vector<PackageField>& order) {
  if (!order.empty()) return order;
  std::vector<PackageField> all;
  for (const FieldFormat& format : kFieldFormats) all.push_back(format.field);
  return all;
}
}  // namespace

bool AppendInstallData(ByteSet& out, const FieldContentWriter& appendContent, const std::vector<PackageField>& order) {
  for (PackageField field : FieldOrder(order)) {
    const Marker& m = FormatOf(field).marker;
    out.append(m.open);
    if (!appendContent(field, out)) return false;
    out.append(m.close);
  }
  return true;
}

ByteSet ComposeInstallData(const PackageFields& fields, const std::vector<PackageField>& order) {
  size_t total = 0;
  for (PackageField field : FieldOrder(order)) {
    const Marker& m = FormatOf(field).marker;
    total += m.open.size() + fields[static_cast<size_t>(field)].size() + m.close.size();
  }
  ByteSet data;
  data.reserve(total);
  AppendInstallData(
      data,
      [&](PackageField field, ByteSet& out) {
        out.append(fields[static_cast<size_t>(field)]);
        return true;
      },
      order);
  return data;
}

SectionPieces InstallDataSection(std::string_view installData) {
  return {kInstallDataMarker.open, installData, kInstallDataMarker.close};
}

SectionPieces SealSection(std::string_view seal) { return {kSealMarker.open, seal, kSealMarker.close}; }

ByteSet ComposePackage(std::string_view installData, std::string_view seal) {
  ByteSet package;
  for (const SectionPieces& section : {InstallDataSection(installData), SealSection(seal)})
    for (std::string_view piece : section) package.append(piece);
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
  formats::Put32(place, 8, static_cast<uint32_t>(fileOffset));
  formats::Put32(place, 12, static_cast<uint32_t>(fileOffset >> 32));
  formats::Put32(place, 16, static_cast<uint32_t>(packageSize));
  formats::Put32(place, 20, static_cast<uint32_t>(packageSize >> 32));
  return place;
}

ByteSet WrapPackageSection(std::string_view package) {
  return PackageSectionHeader(static_cast<uint32_t>(package.size())).append(package);
}

// The reader takes first occurrences: the seal and install-data markers over the whole package,
// and each field's opening marker over the install data from its start. So no content may hold the
// section markers, its own closing marker, or the opening marker of a field that follows it.
std::vector<MarkerConflict> FindMarkerConflicts(const PackageFields& fields) {
  std::vector<MarkerConflict> conflicts;
  for (size_t i = 0; i < kFieldFormats.size(); ++i) {
    std::string_view content = fields[i];
    auto check = [&](std::string_view marker) {
      if (FindBytesFrom(content, marker, 0) != kNotFound) conflicts.push_back({kFieldFormats[i].field, marker});
    };
    check(kInstallDataMarker.open);
    check(kInstallDataMarker.close);
    check(kSealMarker.open);
    check(kFieldFormats[i].marker.close);
    for (size_t later = i + 1; later < kFieldFormats.size(); ++later) check(kFieldFormats[later].marker.open);
  }
  return conflicts;
}

}  // namespace onesetup
