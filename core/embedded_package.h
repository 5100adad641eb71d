// The package carried by the running executable.
#pragma once

#include <string_view>

namespace onesetup {

// A view of the package inside the executable's own loaded image; empty when the executable
// carries no package section (the bare stub).
std::string_view EmbeddedPackage();

// Reads the package, refusing a damaged one with a message box and exit code 0, and fills the
// twelve package fields of the installer state.
void LoadPackage();

}  // namespace onesetup
