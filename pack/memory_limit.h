// The memory limit of `build --memory`: a size with an optional binary unit, or a share of the
// physical memory. Portable and pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace onesetup::memory {

// "512MiB", "2GiB", "800M", "1073741824" (bytes) or "40%" (of `physical`): the units K, M and G,
// also written KB, MB, GB, KiB, MiB and GiB, are all of 1024. Nothing for text of another form, a
// limit of 0, a share outside 1 % to 100 %, or a size past 2^64.
std::optional<uint64_t> ParseLimit(std::string_view text, uint64_t physical);

}  // namespace onesetup::memory
