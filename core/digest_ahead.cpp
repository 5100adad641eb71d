#include "core/digest_ahead.h"

#include "core/package_format.h"
#include "core/seal.h"
#include "core/text.h"

namespace onesetup {
namespace {

// Below this a second thread costs more than it saves.
constexpr size_t kSmallestPackage = 1024 * 1024;
// Room left at the end for the closing marker and the seal section (about 90 bytes in a package of
// the builder's layout).
constexpr size_t kTailLeft = 4096;

}  // namespace

DigestAhead PlanDigestAhead(std::string_view package) {
  DigestAhead ahead;
  if (package.size() < kSmallestPackage) return ahead;
  // The same search that locating the package starts with; positions count from 1.
  int32_t found = FindBytes(package, kInstallDataMarker.open);
  if (found < 1) return ahead;
  size_t start = static_cast<size_t>(found - 1) + kInstallDataMarker.open.size();
  if (start + kTailLeft >= package.size()) return ahead;
  ahead.bytes = package.substr(start, package.size() - kTailLeft - start);
  return ahead;
}

PackageCheck FinishPackageCheck(const PackageLayout& layout, DigestAhead& ahead) {
  PackageCheck check;
  check.layout = layout;
  std::string_view data = layout.installData;
  bool covered = !ahead.bytes.empty() && data.data() == ahead.bytes.data() && data.size() >= ahead.bytes.size();
  if (covered) {
    ahead.md5.Update(data.substr(ahead.bytes.size()));
    check.computedSeal = SealFromFirstDigest(DigestHex(ahead.md5.Finish()));
  } else {
    check.computedSeal = ComputePackageSeal(data);
  }
  return check;
}

}  // namespace onesetup
