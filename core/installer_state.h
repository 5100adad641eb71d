// The one program-wide record of the installer.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace onesetup {

// Byte-set fields are views into the package inside the executable's own image: that image is
// read-only and stays mapped for the life of the process, so a view owns as much as a copy would
// without doubling the memory of a large archive.
struct InstallerState {
  int32_t ownProcessId = 0;
  Text licenseTitle;
  Text licenseText;
  std::string_view iconBytes;
  std::string_view coverBytes;
  std::string_view installerArchive;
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

extern InstallerState installerState;

// The shutdown routine: releases every text and byte-set of the state.
void ReleaseInstallerState();

}  // namespace onesetup
