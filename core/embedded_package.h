// The package carried by the running executable.
#pragma once

#include <memory>

#include "core/installer_state.h"
#include "core/package_bytes.h"

namespace onesetup {

// The package of the running executable: in its package section, or after the image where the
// section says it is. Empty bytes when the executable carries no package section (the bare stub)
// or the package cannot be read.
std::shared_ptr<const PackageBytes> EmbeddedPackage();

// Starts checking the package on a second thread: finding its sections and computing its seal, the
// longest part of the start-up, while the process and the window are being prepared. The thread
// touches only the package's bytes and its own result; LoadPackage waits for it.
void StartPackageCheck();

// Reads the package (with the check started before, or else checking it here), refusing a damaged one with a message
// box and exit code 0, and fills the twelve package fields of `state`.
void LoadPackage(InstallerState& state);

}  // namespace onesetup
