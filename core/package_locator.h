// Finding the sections and fields of an installer package in one pass over its bytes.
#pragma once

#include <array>
#include <string_view>

#include "core/package_bytes.h"
#include "core/package_format.h"

namespace onesetup {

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
