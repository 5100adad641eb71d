/*
 * Empties the installer record's texts, byte sets and archive slice at shutdown, swapping each
 * text with a fresh empty one.
 */
#include "core/installer_state.h"

namespace onesetup {

namespace {
void Release(Text& text) { Text().swap(text); }
void Release(PackageSlice& slice) { slice = {}; }
}  // namespace

// The process id and installOk stay as they are.
void ReleaseInstallerState(InstallerState& s) {
  Release(s.licenseTitle);
  Release(s.licenseText);
  Release(s.iconBytes);
  Release(s.coverBytes);
  Release(s.installerArchive);
  Release(s.agreementTitle);
  Release(s.agreementText);
  Release(s.runAfterInstall);
  Release(s.processesToEnd);
  Release(s.shortcutSpec);
  Release(s.softwareName);
  Release(s.helpPageUrl);
  Release(s.installFolder);
}

}  // namespace onesetup
