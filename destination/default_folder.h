// The destination folder proposed at start.
#pragma once

#include "core/text.h"

namespace onesetup {

Text FindDefaultInstallFolder();

}  // namespace onesetup
