// SOURCE_DATE_EPOCH (reproducible-builds.org): the time the builder writes for archive entries and
// bills of materials, so that the same inputs give the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace onesetup {

// The variable's seconds in `date` (nothing when it is unset or empty); false with `error` when it
// is not a number of seconds.
bool ReadSourceDate(std::optional<int64_t>& date, std::string& error);

}  // namespace onesetup
