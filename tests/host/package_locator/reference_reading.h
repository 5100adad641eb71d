// The package read the plain way, one ExtractBetweenBytes per section and per field, and the
// comparison of that reading with ReadPackage and LocatePackage. Shared by the differential test
// and the fuzz target.
#pragma once

#include <string>
#include <string_view>

#include "core/installer_state.h"
#include "core/package_format.h"
#include "core/package_locator.h"
#include "core/package_reader.h"
#include "core/seal.h"

namespace onesetup::reference {

struct Reading {
  PackageReading reading;  // all but the install data's place, which is `installData`
  InstallerState state;    // all but the archive's place, which is `archive`
  std::string_view installData;
  std::string_view archive;
};

inline Text OrDefault(std::string_view content, std::string_view fallback) {
  Text text = ToText(content);
  return text.empty() ? Text(fallback) : text;
}

inline std::string_view Field(std::string_view installData, PackageField field) {
  const Marker& marker = FormatOf(field).marker;
  return ExtractBetweenBytes(installData, marker.open, marker.close);
}

inline PackageLayout Layout(std::string_view package) {
  PackageLayout layout;
  layout.sealContent = ExtractBetweenBytes(package, kSealMarker.open, kSealMarker.close);
  layout.installData = ExtractBetweenBytes(package, kInstallDataMarker.open, kInstallDataMarker.close);
  for (const FieldFormat& format : kFieldFormats)
    layout.fields[static_cast<size_t>(format.field)] = Field(layout.installData, format.field);
  return layout;
}

inline Reading Read(std::string_view package) {
  Reading r;
  r.reading.storedSeal = ToText(ExtractBetweenBytes(package, kSealMarker.open, kSealMarker.close));
  r.installData = ExtractBetweenBytes(package, kInstallDataMarker.open, kInstallDataMarker.close);
  r.reading.computedSeal = ComputePackageSeal(r.installData);
  if (r.reading.computedSeal != r.reading.storedSeal) {
    r.reading.verdict = PackageVerdict::SealMismatch;
    return r;
  }
  std::string_view data = r.installData;
  InstallerState& s = r.state;
  r.archive = Field(data, PackageField::Archive);
  if (r.archive.empty()) {
    r.reading.verdict = PackageVerdict::EmptyArchive;
    return r;
  }
  s.licenseTitle = OrDefault(Field(data, PackageField::LicenseTitle), "许可协议");
  s.licenseText = OrDefault(Field(data, PackageField::LicenseText), "软件使用许可协议：无");
  s.agreementTitle = OrDefault(Field(data, PackageField::AgreementTitle), "安装");
  s.agreementText = OrDefault(Field(data, PackageField::AgreementText), "欢迎软件安装使用本软件");
  s.iconBytes = ToBytes(Field(data, PackageField::Icon));
  s.coverBytes = ToBytes(Field(data, PackageField::Cover));
  s.runAfterInstall = ToText(Field(data, PackageField::RunAfterInstall));
  s.processesToEnd = ToText(Field(data, PackageField::ProcessesToEnd));
  s.shortcutSpec = ToText(Field(data, PackageField::ShortcutSpec));
  s.softwareName = ToText(Field(data, PackageField::SoftwareName));
  s.helpPageUrl = ToText(Field(data, PackageField::HelpPageUrl));
  r.reading.verdict = PackageVerdict::Accepted;
  return r;
}

// Two views agree when they hold the same bytes at the same place: a located view must point
// where the search's view points, not only look alike. Empty views agree whatever their place.
inline bool SameView(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || a.data() == b.data());
}

// A range of the package and a view into it agree when they cover the same bytes; empty ones
// agree wherever they are.
inline bool SameRange(std::string_view package, ByteRange range, std::string_view view) {
  if (view.empty() || range.size == 0) return view.empty() && range.size == 0;
  return range.offset == static_cast<uint64_t>(view.data() - package.data()) && range.size == view.size();
}

// The places found when the package is read through views of `viewSize` bytes.
inline std::string DifferenceInViews(std::string_view package, const PackageLayout& expected, size_t viewSize) {
  PackageRanges ranges = LocatePackage(MemoryPackageBytes(package), viewSize);
  std::string views = " (views of " + std::to_string(viewSize) + " bytes)";
  if (!SameRange(package, ranges.sealContent, expected.sealContent)) return "seal section" + views;
  if (!SameRange(package, ranges.installData, expected.installData)) return "install data" + views;
  for (const FieldFormat& format : kFieldFormats) {
    size_t k = static_cast<size_t>(format.field);
    if (!SameRange(package, ranges.fields[k], expected.fields[k])) return "field " + std::string(format.key) + views;
  }
  return {};
}

// The first difference between what ReadPackage and LocatePackage give for `package` and what
// the plain searches give, named; empty when there is none.
inline std::string FirstDifference(std::string_view package) {
  PackageLayout expected = Layout(package);
  PackageLayout located = LocatePackage(package);
  if (!SameView(located.sealContent, expected.sealContent)) return "located seal section";
  if (!SameView(located.installData, expected.installData)) return "located install data";
  for (const FieldFormat& format : kFieldFormats) {
    size_t k = static_cast<size_t>(format.field);
    if (!SameView(located.fields[k], expected.fields[k])) return "located field " + std::string(format.key);
  }
  // Views that end inside markers, at every few bytes: a marker cut by the end of one view must be
  // seen whole in the next.
  for (size_t viewSize : {0, 47, 48, 61, 97, 256})
    if (std::string difference = DifferenceInViews(package, expected, viewSize); !difference.empty()) return difference;

  Reading want = Read(package);
  InstallerState state;
  PackageReading got = ReadPackage(package, state);
  if (got.verdict != want.reading.verdict) return "verdict";
  if (got.storedSeal != want.reading.storedSeal) return "stored seal";
  if (got.computedSeal != want.reading.computedSeal) return "computed seal";
  if (!SameRange(package, got.installData, want.installData)) return "install data";
  const InstallerState& w = want.state;
  const struct {
    const char* name;
    bool same;
  } fields[] = {
      {"archive", SameRange(package, state.installerArchive.range, want.archive)},
      {"icon", state.iconBytes == w.iconBytes},
      {"cover", state.coverBytes == w.coverBytes},
      {"licence title", state.licenseTitle == w.licenseTitle},
      {"licence text", state.licenseText == w.licenseText},
      {"agreement title", state.agreementTitle == w.agreementTitle},
      {"agreement text", state.agreementText == w.agreementText},
      {"run after install", state.runAfterInstall == w.runAfterInstall},
      {"processes to end", state.processesToEnd == w.processesToEnd},
      {"shortcut", state.shortcutSpec == w.shortcutSpec},
      {"software name", state.softwareName == w.softwareName},
      {"help page", state.helpPageUrl == w.helpPageUrl},
  };
  for (const auto& f : fields)
    if (!f.same) return f.name;
  return {};
}

}  // namespace onesetup::reference
