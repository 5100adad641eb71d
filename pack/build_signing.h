// The signing steps of `build`: the settings checked, the key tried on the stub before the long
// work, and the written installer signed into place.
#pragma once

#include <cstdint>
#include <string>

#include "pack/build_failure.h"
#include "pack/build_plan.h"
#include "pack/file_io.h"

namespace onesetup::build {

// The signing settings of the plan, when signing is asked for.
Outcome CheckSigning(const Plan& plan);

// A wrong password or a malformed time-stamp address is found before the payload is zipped; a
// malformed address typed on the command line (`typedTimestampUrl`) is a usage error.
Outcome TrySigningKey(const Plan& plan, const std::string& typedTimestampUrl);

// The written installer is renamed into place, or signed into place from its temporary file: the
// signed installer is made under a temporary name of its own too, so that the last rename is the
// only step that touches the output. The size of the placed installer (`writtenSize` when it was
// renamed).
Result<uint64_t> PlaceOutput(const Plan& plan, fileio::AtomicFile& written, uint64_t writtenSize);

}  // namespace onesetup::build
