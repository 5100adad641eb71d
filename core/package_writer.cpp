#include "core/package_writer.h"

#include "core/seal.h"

namespace onesetup {

ByteSet ComposeInstallData(const PackageFields& fields, const std::vector<PackageField>& order) {
  std::vector<PackageField> fieldOrder = order;
  if (fieldOrder.empty())
    for (const FieldFormat& format : kFieldFormats) fieldOrder.push_back(format.field);
  size_t total = 0;
  for (PackageField field : fieldOrder) {
    const Marker& m = FormatOf(field).marker;
    total += m.open.size() + fields[static_cast<size_t>(field)].size() + m.close.size();
  }
  ByteSet data;
  data.reserve(total);
  for (PackageField field : fieldOrder) {
    const Marker& m = FormatOf(field).marker;
    data.append(m.open).append(fields[static_cast<size_t>(field)]).append(m.close);
  }
  return data;
}

ByteSet ComposePackage(std::string_view installData, std::string_view seal) {
  return ConcatBytes(kInstallDataMarker.open, installData, kInstallDataMarker.close, kSealMarker.open, seal,
                     kSealMarker.close);
}

ByteSet ComposeSealedPackage(std::string_view installData) {
  return ComposePackage(installData, ComputePackageSeal(installData));
}

ByteSet WrapPackageSection(std::string_view package) {
  ByteSet payload(kPackageSectionHeaderSize, '\0');
  auto put = [&](size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) payload[at + k] = static_cast<char>(value >> (8 * k));
  };
  put(0, kPackageSectionTag);
  put(4, static_cast<uint32_t>(package.size()));
  payload.append(package);
  return payload;
}

// The reader takes first occurrences: the seal and install-data markers over the whole package,
// and each field's opening marker over the install data from its start. So no content may hold the
// section markers, its own closing marker, or the opening marker of a field that follows it.
std::vector<MarkerConflict> FindMarkerConflicts(const PackageFields& fields) {
  std::vector<MarkerConflict> conflicts;
  for (size_t i = 0; i < kFieldFormats.size(); ++i) {
    std::string_view content = fields[i];
    auto check = [&](std::string_view marker) {
      if (FindBytes(content, marker) != -1) conflicts.push_back({kFieldFormats[i].field, marker});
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
