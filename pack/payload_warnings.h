// What a payload may ship by mistake, said as warnings before the build zips it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pack/payload.h"

namespace onesetup::payload {

// The top-level folders, when there are several (one left by an earlier starter, say) or when the
// only one is not named after the software: the installer installs them all side by side into
// the destination, and the default shortcut and run_after_install look under the software's name.
std::vector<std::string> TopFolderWarnings(const Listing& listing, std::string_view softwareName);

}  // namespace onesetup::payload
