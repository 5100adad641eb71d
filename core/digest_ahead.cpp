#include "core/digest_ahead.h"

#include <algorithm>

#include "core/package_format.h"
#include "core/seal.h"
#include "core/text.h"

namespace onesetup {
namespace {

// Below this a second thread costs more than it saves.
constexpr uint64_t kSmallestPackage = 1024 * 1024;
// Room left at the end for the closing marker and the seal section (about 90 bytes in a package of
// the builder's layout).
constexpr uint64_t kTailLeft = 4096;
// How far into the package the opening marker is looked for: the builder writes it first.
constexpr size_t kLeadLooked = 4096;

bool FeedDigest(PackageWindow& window, ByteRange range, Md5& md5) {
  return ForEachPiece(window, range, kLargestPackageView, [&](std::string_view piece) {
    md5.Update(piece);
    return true;
  });
}

}  // namespace

DigestAhead PlanDigestAhead(const PackageBytes& package) {
  DigestAhead ahead;
  uint64_t size = package.Size();
  if (size < kSmallestPackage) return ahead;
  std::unique_ptr<PackageWindow> window = package.OpenWindow();
  std::string_view lead = window->Show(0, kLeadLooked);
  size_t found = lead.find(kInstallDataMarker.open);
  if (found == std::string_view::npos) return ahead;
  uint64_t start = found + kInstallDataMarker.open.size();
  ahead.range = {start, size - kTailLeft - start};
  return ahead;
}

void RunDigestAhead(const PackageBytes& package, DigestAhead& ahead) {
  std::unique_ptr<PackageWindow> window = package.OpenWindow();
  FeedDigest(*window, ahead.range, ahead.md5);
}

Text SealOfInstallData(PackageWindow& window, ByteRange range) {
  Md5 md5;
  FeedDigest(window, range, md5);
  return SealFromFirstDigest(DigestHex(md5.Finish()));
}

PackageCheck FinishPackageCheck(std::shared_ptr<const PackageBytes> package, const PackageRanges& ranges,
                                DigestAhead& ahead) {
  PackageCheck check;
  check.ranges = ranges;
  ByteRange data = ranges.installData;
  std::unique_ptr<PackageWindow> window = package->OpenWindow();
  bool covered = ahead.range.size != 0 && data.offset == ahead.range.offset && data.size >= ahead.range.size;
  if (covered) {
    FeedDigest(*window, {data.offset + ahead.range.size, data.size - ahead.range.size}, ahead.md5);
    check.computedSeal = SealFromFirstDigest(DigestHex(ahead.md5.Finish()));
  } else {
    check.computedSeal = SealOfInstallData(*window, data);
  }
  check.package = std::move(package);
  return check;
}

}  // namespace onesetup
