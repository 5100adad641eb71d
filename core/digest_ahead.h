// Digesting a large package's install data while the sections are still being looked for. Where
// the install data ends is known only once the closing marker has been found, but in a package of
// the builder's layout it ends just before the seal section at the package's end: a second thread
// can digest from the install data's first byte to a little before the package's end while the
// package is being located, and the check then only adds the last bytes. Whatever the package
// holds, the result is the seal that digesting the located install data gives.
#pragma once

#include <string_view>

#include "core/md5.h"
#include "core/package_locator.h"
#include "core/package_reader.h"

namespace onesetup {

struct DigestAhead {
  // From the first byte after the first install-data opening marker to a few KiB before the
  // package's end; empty when the package is small or has no such marker.
  std::string_view bytes;
  // Fed with exactly `bytes` by the thread that runs ahead, before FinishPackageCheck.
  Md5 md5;
};

DigestAhead PlanDigestAhead(std::string_view package);

// The check of a package located as `layout`: the digest made ahead is completed when it covers
// the beginning of the install data, else the install data is digested here from its start. An
// `ahead` whose bytes are empty was not run.
PackageCheck FinishPackageCheck(const PackageLayout& layout, DigestAhead& ahead);

}  // namespace onesetup
