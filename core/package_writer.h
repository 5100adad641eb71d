// Writing installer packages: what the builder emits and what the tests compose.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/package_format.h"
#include "core/text.h"

namespace onesetup {

// Field contents indexed by PackageField.
using PackageFields = std::array<std::string_view, kPackageFieldCount>;

// The install data of fields held in memory. A field may be left out of `order` to write a
// package without it.
ByteSet ComposeInstallData(const PackageFields& fields, const std::vector<PackageField>& order = {});

// The seal's section as pieces in writing order (opening marker, seal, closing marker), for a
// writer that sends them out without joining them first.
using SectionPieces = std::array<std::string_view, 3>;
SectionPieces SealSection(std::string_view seal);

// The whole package: install-data section followed by the seal section.
ByteSet ComposePackage(std::string_view installData, std::string_view seal);
// The same with the seal computed from the install data.
ByteSet ComposeSealedPackage(std::string_view installData);

// The start of the section that carries a package in an installer: the tag and the package's
// length, each 32-bit little-endian. The package's bytes follow it.
ByteSet PackageSectionHeader(uint32_t packageSize);
// The whole payload of that section: the header, then the package.
ByteSet WrapPackageSection(std::string_view package);
// The payload of the section that says where in the installer file the package is instead.
ByteSet PackagePlace(uint64_t fileOffset, uint64_t packageSize);

// A field whose content would make the reader's first-occurrence search find the wrong bytes.
struct MarkerConflict {
  PackageField field;       // the field whose content holds the marker
  std::string_view marker;  // the marker found in it
};

// The markers that the content of `field` may not hold, in the order they are checked.
std::vector<std::string_view> MarkersForbiddenIn(PackageField field);

// Checks that every field, written in the default order, reads back as itself.
std::vector<MarkerConflict> FindMarkerConflicts(const PackageFields& fields);

}  // namespace onesetup
