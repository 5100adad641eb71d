// The installer's record: the package's fields, the process id and the installation's result. The
// program owns one and hands it to the steps that read or fill it.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/package_bytes.h"
#include "core/text.h"

namespace onesetup {

// The archive stays where it is in the package (it may be gigabytes) and is known as a slice of
// it; the icon and the cover are copied out.
struct InstallerState {
  int32_t ownProcessId = 0;
  Text licenseTitle;
  Text licenseText;
  ByteSet iconBytes;
  ByteSet coverBytes;
  PackageSlice installerArchive;
  Text agreementTitle;
  Text agreementText;
  Text runAfterInstall;
  Text processesToEnd;
  Text shortcutSpec;
  Text softwareName;
  Text helpPageUrl;
  int32_t installOk = 0;
  Text installFolder;
};

// Releases every text, byte-set and slice of `state` (the program's shutdown routine calls it).
void ReleaseInstallerState(InstallerState& state);

}  // namespace onesetup
