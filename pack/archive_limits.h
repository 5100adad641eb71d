// What the installer's zip readers keep of an archive, checked on the payload before it is zipped:
// an archive past them would be built and then refused by every installer that carries it.
#pragma once

#include <string>

#include "pack/payload.h"

namespace onesetup {

// Why the installer could not read the archive of `listing`, or empty: it keeps at most 524,288
// entries and 64 MiB of central directory, and of a solid archive 8 MiB of names.
std::string ArchiveLimitProblem(const payload::Listing& listing, bool solid);

}  // namespace onesetup
