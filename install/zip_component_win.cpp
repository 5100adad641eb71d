// The window's ZIP component: its progress event moves the bar, and while the extraction blocks
// the thread the window is kept painted and counted as responsive.
#include <windows.h>

#include "install/install_sequence.h"
#include "ui/installer_window.h"
#include "ui/progress_log.h"

namespace onesetup {
namespace {

// While the extraction blocks the thread: paint what is waiting to be painted (the bar after its
// position changed) and look at the queue, so that Windows does not mark the window as not
// responding. No message is removed, so no input is dispatched.
void KeepWindowResponsive() {
  if (HWND window = ui::InstallerWindow()) RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD);
}

void ProgressAndRepaint(int32_t percent) {
  OnExtractionProgress(percent);
  KeepWindowResponsive();
}

}  // namespace

const ZipComponent& InstallerZipComponent() {
  static const ZipComponent component{ProgressAndRepaint, KeepWindowResponsive};
  return component;
}

}  // namespace onesetup
