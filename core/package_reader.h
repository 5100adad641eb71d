// Reading the installer package: the seal check and the twelve fields, from the places that
// core/package_locator.h finds.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/installer_state.h"
#include "core/package_bytes.h"
#include "core/package_format.h"
#include "core/package_locator.h"
#include "core/text.h"

namespace onesetup {

enum class PackageVerdict { Accepted, SealMismatch, EmptyArchive };

struct PackageReading {
  PackageVerdict verdict = PackageVerdict::SealMismatch;
  Text storedSeal;
  Text computedSeal;
  ByteRange installData;
};

// The work on the package's bytes alone: where its sections and fields are, and the seal of its
// install data. A pure function of the bytes, which may run on any thread.
struct PackageCheck {
  std::shared_ptr<const PackageBytes> package;
  PackageRanges ranges;
  Text computedSeal;
};
PackageCheck CheckPackage(std::shared_ptr<const PackageBytes> package);

// Checks the seal and the archive of the package, and on acceptance fills the twelve package
// fields of `state` with their defaults applied: the texts, icon and cover copied out, the archive
// a slice of the package.
PackageReading ReadPackage(const PackageCheck& check, InstallerState& state);
// The same for a package held in memory, which must outlive the state's archive slice.
PackageReading ReadPackage(std::string_view package, InstallerState& state);

// The text of the refusal message box for a refused reading.
Text RefusalMessage(const PackageReading& reading, std::string_view executableFileName);
// Its title.
std::string_view RefusalTitle();

// The package inside the builder's section payload (tag 1, length, bytes); nothing when the payload
// is too short, carries another tag or a length past its end.
std::optional<std::string_view> UnwrapPackageSection(std::string_view payload);
// The same as a range of a payload of `payloadSize` bytes of which `payloadStart` holds at least
// the first kPackageSectionHeaderSize (a payload read in part).
std::optional<ByteRange> PackageInSection(std::string_view payloadStart, uint64_t payloadSize);

// Where the package lies in the installer file when the section says so (tag 2): its offset and
// length. Nothing for another tag, a payload too short or an empty package.
std::optional<ByteRange> UnwrapPackagePlace(std::string_view payload);

}  // namespace onesetup
