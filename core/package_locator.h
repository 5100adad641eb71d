// Finding the sections and fields of an installer package in one pass over its bytes.
#pragma once

#include <array>
#include <string_view>

#include "core/package_format.h"

namespace onesetup {

// Views into the package: the seal section's content, the install-data content and each field's
// content inside the install data, indexed by PackageField. Missing ones are empty views.
struct PackageLayout {
  std::string_view sealContent;
  std::string_view installData;
  std::array<std::string_view, kPackageFieldCount> fields;
};

// Exactly the views that ExtractBetweenBytes gives for the two sections of `package` and that
// ExtractField gives for every field of that install data, found in one forward pass instead of
// a pair of searches per section and per field.
PackageLayout LocatePackage(std::string_view package);

}  // namespace onesetup
