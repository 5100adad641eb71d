#include "core/package_locator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/byte_scan.h"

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

constexpr size_t kLongestMarker = [] {
  size_t longest = std::max(kSealMarker.close.size(), kInstallDataMarker.close.size());
  for (const FieldFormat& format : kFieldFormats) longest = std::max(longest, format.marker.close.size());
  return longest;
}();

// Offsets in a package are 64-bit on every build, where a 32-bit size_t would not hold them.
constexpr uint64_t kNoOffset = UINT64_MAX;

// One opening and closing marker being searched: the first opening marker, then the first closing
// marker that starts at or after the byte following it. Offsets are 0-based in the package.
struct PairSearch {
  Marker marker;
  uint64_t open = kNoOffset;
  uint64_t close = kNoOffset;

  bool Done() const { return close != kNoOffset; }

  // Looks at the '<' at `offset`, where `rest` starts (at least the longest marker's length of
  // bytes, unless the package ends sooner); called for every '<' in increasing order.
  void Visit(uint64_t offset, std::string_view rest) {
    if (open == kNoOffset) {
      if (rest.starts_with(marker.open)) open = offset;
    } else if (close == kNoOffset && offset >= ContentStart() && rest.starts_with(marker.close)) {
      close = offset;
    }
  }

  uint64_t ContentStart() const { return open + marker.open.size(); }

  ByteRange Content() const {
    if (!Done()) return {};
    return {ContentStart(), close - ContentStart()};
  }
};

// The searches of one pass: the two sections over the whole package, independently of each other;
// the fields only from the first byte of the install-data content up to its closing marker.
class PassOverPackage {
 public:
  PassOverPackage() {
    for (const FieldFormat& format : kFieldFormats) fields_[static_cast<size_t>(format.field)].marker = format.marker;
  }

  // Looks at every '<' of `view` (which starts at package offset `start`) that lies before
  // `visitEnd`; false once both sections are found.
  bool Visit(std::string_view view, uint64_t start, size_t visitEnd) {
    const char* const base = view.data();
    const char* const end = base + view.size();
    bool more = true;
    ForEachByte(base, base + visitEnd, '<', [&](const char* at) {
      if (end - at < 2 || !kSecondBytes[static_cast<unsigned char>(at[1])]) return true;
      uint64_t offset = start + static_cast<uint64_t>(at - base);
      std::string_view rest(at, static_cast<size_t>(end - at));
      seal_.Visit(offset, rest);
      if (!data_.Done()) {
        data_.Visit(offset, rest);
        if (data_.open != kNoOffset && !data_.Done() && offset >= data_.ContentStart())
          for (PairSearch& field : fields_) field.Visit(offset, rest);
      }
      more = !(seal_.Done() && data_.Done());
      return more;
    });
    return more;
  }

  PackageRanges Ranges() const {
    PackageRanges ranges;
    ranges.sealContent = seal_.Content();
    ranges.installData = data_.Content();
    if (data_.Done())
      for (size_t k = 0; k < fields_.size(); ++k) ranges.fields[k] = fields_[k].Content();
    return ranges;
  }

 private:
  PairSearch seal_{kSealMarker};
  PairSearch data_{kInstallDataMarker};
  std::array<PairSearch, kPackageFieldCount> fields_;
};

// Where the content between a pair of markers lies: from the byte after the first `open` at or
// after `from` up to the first `close` that starts there or later. An empty marker is never found.
struct Between {
  size_t start = kNotFound;
  size_t end = kNotFound;
  bool Found() const { return start != kNotFound; }
};

template <typename Find>
Between FindBetween(std::string_view open, std::string_view close, size_t from, Find find) {
  if (open.empty() || close.empty()) return {};
  size_t opened = find(open, from);
  if (opened == kNotFound) return {};
  size_t start = opened + open.size();
  size_t end = find(close, start);
  if (end == kNotFound) return {};
  return {start, end};
}

std::string_view ViewOf(std::string_view package, ByteRange range) {
  return package.substr(static_cast<size_t>(range.offset), static_cast<size_t>(range.size));
}

}  // namespace

std::string_view ExtractBetweenBytes(std::string_view source, std::string_view open, std::string_view close,
                                     std::optional<int32_t> start, int32_t* position) {
  Between between = FindBetween(open, close, OffsetOfStart(start), [&](std::string_view marker, size_t from) {
    return FindBytesFrom(source, marker, from);
  });
  if (position) *position = PositionOf(between.start);
  return between.Found() ? source.substr(between.start, between.end - between.start) : std::string_view();
}

Text ExtractBetweenText(std::string_view text, std::string_view open, std::string_view close,
                        std::optional<int32_t> start, int32_t* position, bool ignoreCase) {
  Between between = FindBetween(open, close, OffsetOfStart(start), [&](std::string_view marker, size_t from) {
    return FindTextFrom(text, marker, from, ignoreCase);
  });
  if (position) *position = PositionOf(between.start);
  return between.Found() ? Text(text.substr(between.start, between.end - between.start)) : Text();
}

std::string_view ExtractField(std::string_view installData, PackageField field) {
  const Marker& marker = FormatOf(field).marker;
  return ExtractBetweenBytes(installData, marker.open, marker.close);
}

// Successive views overlap by the longest marker, so that every marker that starts in the part of
// a view that is visited lies whole in that view.
PackageRanges LocatePackage(const PackageBytes& package, size_t viewSize) {
  viewSize = std::clamp(viewSize, 2 * kLongestMarker, kLargestPackageView);
  const size_t step = viewSize - kLongestMarker;
  const uint64_t size = package.Size();
  std::unique_ptr<PackageWindow> window = package.OpenWindow();
  PassOverPackage pass;
  for (uint64_t start = 0; start < size; start += step) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(viewSize, size - start));
    bool last = start + length == size;
    std::string_view view = window->Show(start, length);
    if (!pass.Visit(view, start, last ? length : step) || last) break;
  }
  return pass.Ranges();
}

PackageLayout LayoutIn(std::string_view package, const PackageRanges& ranges) {
  PackageLayout layout;
  layout.sealContent = ViewOf(package, ranges.sealContent);
  layout.installData = ViewOf(package, ranges.installData);
  for (size_t k = 0; k < ranges.fields.size(); ++k) layout.fields[k] = ViewOf(package, ranges.fields[k]);
  return layout;
}

PackageLayout LocatePackage(std::string_view package) {
  return LayoutIn(package, LocatePackage(MemoryPackageBytes(package)));
}

}  // namespace onesetup
