// Digesting a large package's install data while the sections are still being looked for. Where
// the install data ends is known only once the closing marker has been found, but in a package of
// the builder's layout it starts at the package's first byte and ends just before the seal section
// at the package's end: a second thread can digest from the install data's first byte to a little
// before the package's end while the package is being located, and the check then only adds the
// last bytes. Whatever the package holds, the result is the seal that digesting the located
// install data gives.
#pragma once

#include "core/md5.h"
#include "core/package_bytes.h"
#include "core/package_locator.h"
#include "core/package_reader.h"

namespace onesetup {

struct DigestAhead {
  // From the first byte after an install-data opening marker at the package's start to a few KiB
  // before the package's end; empty when the package is small or starts otherwise.
  ByteRange range;
  // Fed with exactly `range` by the thread that runs ahead (RunDigestAhead), before FinishPackageCheck.
  Md5 md5;
};

DigestAhead PlanDigestAhead(const PackageBytes& package);

// The digest of the planned range, through a window of its own: the second thread's work.
void RunDigestAhead(const PackageBytes& package, DigestAhead& ahead);

// The seal of the install data at `range`, read through `window`.
Text SealOfInstallData(PackageWindow& window, ByteRange range);

// The check of the package located as `ranges`: the digest made ahead is completed when it covers
// the beginning of the install data, else the install data is digested here from its start. An
// `ahead` whose range is empty was not run.
PackageCheck FinishPackageCheck(std::shared_ptr<const PackageBytes> package, const PackageRanges& ranges,
                                DigestAhead& ahead);

}  // namespace onesetup
