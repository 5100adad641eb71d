// The window's ZIP component: its progress event moves the bar, and while the extraction blocks
// the thread the window is kept painted and counted as responsive.
#include "install/install_sequence.h"
#include "install/install_window.h"

namespace onesetup {
namespace {

void ProgressAndRepaint(int32_t percent) {
  OnExtractionProgress(percent);
  KeepInstallWindowResponsive();
}

}  // namespace

const ZipComponent& InstallerZipComponent() {
  static const ZipComponent component{ProgressAndRepaint, KeepInstallWindowResponsive};
  return component;
}

}  // namespace onesetup
