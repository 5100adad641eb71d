#include "core/package_locator.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/byte_scan.h"
#include "core/package_reader.h"

namespace onesetup {
namespace {

// The pass rests on the shape of the markers: each starts with '<' and holds no other '<'. So
// only the '<' bytes of the package need a look, and a marker that starts before the install
// data's closing marker also ends before it (that closing marker's '<' cannot lie inside it):
// whatever is found before that point lies wholly inside the install data, as the field
// searches over the install data alone require.
constexpr bool HasLoneOpeningAngle(std::string_view marker) {
  if (marker.size() < 2 || marker[0] != '<') return false;
  for (size_t k = 1; k < marker.size(); ++k)
    if (marker[k] == '<') return false;
  return true;
}

constexpr bool HasLoneOpeningAngle(const Marker& marker) {
  return HasLoneOpeningAngle(marker.open) && HasLoneOpeningAngle(marker.close);
}

static_assert(HasLoneOpeningAngle(kSealMarker) && HasLoneOpeningAngle(kInstallDataMarker));
static_assert([] {
  for (const FieldFormat& format : kFieldFormats)
    if (!HasLoneOpeningAngle(format.marker)) return false;
  return true;
}());

// The bytes that follow '<' in some marker. In an archive most '<' are followed by anything else
// and are dismissed with this one look-up.
constexpr std::array<bool, 256> kSecondBytes = [] {
  std::array<bool, 256> second{};
  auto add = [&](const Marker& m) {
    second[static_cast<unsigned char>(m.open[1])] = true;
    second[static_cast<unsigned char>(m.close[1])] = true;
  };
  add(kSealMarker);
  add(kInstallDataMarker);
  for (const FieldFormat& format : kFieldFormats) add(format.marker);
  return second;
}();

constexpr ptrdiff_t kNotFound = -1;

// One opening and closing marker being searched: the first opening marker, then the first closing
// marker that starts at or after the byte following it. Offsets are 0-based in the package.
struct PairSearch {
  Marker marker;
  ptrdiff_t open = kNotFound;
  ptrdiff_t close = kNotFound;

  bool Done() const { return close != kNotFound; }

  // Looks at the '<' at `offset`, where `rest` starts; called for every '<' in increasing order.
  void Visit(ptrdiff_t offset, std::string_view rest) {
    if (open == kNotFound) {
      if (rest.starts_with(marker.open)) open = offset;
    } else if (close == kNotFound && offset >= ContentStart() && rest.starts_with(marker.close)) {
      close = offset;
    }
  }

  ptrdiff_t ContentStart() const { return open + static_cast<ptrdiff_t>(marker.open.size()); }

  std::string_view Content(std::string_view package) const {
    if (!Done()) return {};
    return package.substr(static_cast<size_t>(ContentStart()), static_cast<size_t>(close - ContentStart()));
  }
};

// Positions are 32-bit integers in the searches; in a package too long for them (never one in an
// executable image) their wrapped arithmetic is the outcome, so such a package is read by them.
PackageLayout LocateBySearches(std::string_view package) {
  PackageLayout layout;
  layout.sealContent = ExtractBetweenBytes(package, kSealMarker.open, kSealMarker.close);
  layout.installData = ExtractBetweenBytes(package, kInstallDataMarker.open, kInstallDataMarker.close);
  for (const FieldFormat& format : kFieldFormats)
    layout.fields[static_cast<size_t>(format.field)] = ExtractField(layout.installData, format.field);
  return layout;
}

}  // namespace

PackageLayout LocatePackage(std::string_view package) {
  if (package.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return LocateBySearches(package);

  // The two sections are searched over the whole package, independently of each other; the
  // fields only from the first byte of the install-data content up to its closing marker.
  PairSearch seal{kSealMarker};
  PairSearch data{kInstallDataMarker};
  std::array<PairSearch, kPackageFieldCount> fields;
  for (const FieldFormat& format : kFieldFormats) fields[static_cast<size_t>(format.field)].marker = format.marker;

  const char* const base = package.data();
  const char* const end = base + package.size();
  ForEachByte(base, end, '<', [&](const char* at) {
    if (end - at < 2 || !kSecondBytes[static_cast<unsigned char>(at[1])]) return true;
    ptrdiff_t offset = at - base;
    std::string_view rest(at, static_cast<size_t>(end - at));
    seal.Visit(offset, rest);
    if (!data.Done()) {
      data.Visit(offset, rest);
      if (data.open != kNotFound && !data.Done() && offset >= data.ContentStart())
        for (PairSearch& field : fields) field.Visit(offset, rest);
    }
    return !(seal.Done() && data.Done());
  });

  PackageLayout layout;
  layout.sealContent = seal.Content(package);
  layout.installData = data.Content(package);
  if (data.Done())
    for (size_t k = 0; k < fields.size(); ++k) layout.fields[k] = fields[k].Content(package);
  return layout;
}

}  // namespace onesetup
