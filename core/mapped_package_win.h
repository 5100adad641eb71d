// The package stored in the installer file after the image: read through views of the file that
// are mapped a few MiB at a time, each thread with its own.
#pragma once

#include <memory>
#include <string>

#include "core/package_bytes.h"

namespace onesetup {

// The bytes of `range` of the file at `path` (a wide path), or null when the file cannot be opened
// and mapped or is shorter than the range.
std::shared_ptr<const PackageBytes> MapPackageInFile(const std::wstring& path, ByteRange range);

}  // namespace onesetup
