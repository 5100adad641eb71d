// Finding the sections and fields of an installer package: what lies between a pair of markers,
// and all the package's places found in one pass over its bytes by that same rule.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/package_bytes.h"
#include "core/package_format.h"
#include "core/text.h"

namespace onesetup {

// The bytes strictly between the first `open` at or after `start` and the first `close` after it,
// as a view into `source`. `position` receives the 1-based position of the first content byte, or
// -1 when either marker is missing (then the result is empty).
std::string_view ExtractBetweenBytes(std::string_view source, std::string_view open, std::string_view close,
                                     std::optional<int32_t> start = {}, int32_t* position = nullptr);

// The text counterpart: searches step over two-byte characters and may ignore ASCII case.
Text ExtractBetweenText(std::string_view text, std::string_view open, std::string_view close,
                        std::optional<int32_t> start = {}, int32_t* position = nullptr, bool ignoreCase = false);

// A field's raw content inside the install data (a view; empty when missing).
std::string_view ExtractField(std::string_view installData, PackageField field);

// Where the package's parts lie: the seal section's content, the install-data content and each
// field's content inside the install data, indexed by PackageField. Missing ones are empty.
struct PackageRanges {
  ByteRange sealContent;
  ByteRange installData;
  std::array<ByteRange, kPackageFieldCount> fields;
};

// The same as views into a package held in memory.
struct PackageLayout {
  std::string_view sealContent;
  std::string_view installData;
  std::array<std::string_view, kPackageFieldCount> fields;
};

// Exactly the places that ExtractBetweenBytes gives for the two sections of the package and that
// ExtractField gives for every field of that install data, found in one forward pass instead of
// a pair of searches per section and per field. The package is read through one window, in views
// of `viewSize` bytes (more than the longest marker; kLargestPackageView at most).
PackageRanges LocatePackage(const PackageBytes& package, size_t viewSize = kLargestPackageView);

// The same for a package in memory.
PackageLayout LocatePackage(std::string_view package);
PackageLayout LayoutIn(std::string_view package, const PackageRanges& ranges);

}  // namespace onesetup
