// The destination folder proposed at start.
#pragma once

#include <string_view>

#include "core/text.h"

namespace onesetup {

// The folder proposed for the software named `softwareName`.
Text FindDefaultInstallFolder(std::string_view softwareName);

}  // namespace onesetup
