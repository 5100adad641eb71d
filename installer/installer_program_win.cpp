#include "installer/installer_program.h"

#include <windows.h>

#include "core/embedded_package.h"
#include "core/installer_state.h"
#include "core/lifecycle.h"
#include "destination/default_folder.h"
#include "ui/installer_window.h"
#include "ui/message_pump.h"
#include "ui/pages.h"
#include "ui/progress_log.h"

namespace onesetup {
namespace {

// The installer's record, filled from the package and handed to the steps that need it.
InstallerState installerState;

void ReleaseState() { ReleaseInstallerState(installerState); }

// Installers run from download folders: DLLs are looked up in the system folder only. The function
// is looked up by name because older systems lack it.
void HardenDllSearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void RunStartupOrder(HWND window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  installerState.ownProcessId = static_cast<int32_t>(processId);
  ui::SetLinkAddress(ui::kCoverAddress);
  LoadPackage(installerState);
  ui::SetControlText(ui::Control::FolderBox, FindDefaultInstallFolder(installerState.softwareName));
  ui::ShowFirstPage(installerState);
}

}  // namespace

int RunInstallerProgram(void (*licencePageShown)()) {
  HardenDllSearch();
  // Before the first worker starts: a fatal error on one is handed to this thread.
  startup::AdoptWindowThread();
  StartPackageCheck();
  startup::PrepareProcess();
  RegisterShutdownRoutine(ReleaseState);
  SetWindowTeardown(ui::DestroyInstallerWindow);
  ui::ConnectInstallWindow();
  ui::WindowEvents events;
  events.created = RunStartupOrder;
  events.acceptClicked = ui::AcceptCommand;
  events.rejectClicked = ui::RejectCommand;
  events.browseClicked = ui::BrowseCommand;
  events.coverReleased = ui::CoverClicked;
  if (!ui::CreateInstallerWindow(events)) FatalError(0, "无法创建窗口");
  if (licencePageShown && ui::InstallerWindow()) licencePageShown();
  ui::RunMessageLoop();
  startup::RunProgramEnd();
  return 0;
}

}  // namespace onesetup
