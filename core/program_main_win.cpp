// The installer's entry point: prepare the process, create the window, run it, end.
#include <windows.h>

#include "core/embedded_package.h"
#include "core/installer_state.h"
#include "core/lifecycle.h"
#include "destination/default_folder.h"
#include "ui/installer_window.h"
#include "ui/message_pump.h"

namespace onesetup {
namespace startup {
void PrepareProcess();
void RunProgramEnd();
}  // namespace startup

namespace {

// Installers run from download folders: DLLs are looked up in the system folder only. The function
// is looked up by name because older systems lack it.
void HardenDllSearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Folder proposal held until the window's folder box takes it.
Text proposedInstallFolder;

void RunStartupOrder(HWND window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  installerState.ownProcessId = static_cast<int32_t>(processId);
  LoadPackage();
  proposedInstallFolder = FindDefaultInstallFolder();
  ui::SetControlText(ui::Control::FolderBox, proposedInstallFolder);
  // The licence page.
  ui::SetWindowCaption(installerState.licenseTitle);
  ui::SetControlText(ui::Control::TextArea, installerState.licenseText);
  ui::SetWindowIcon(installerState.iconBytes);
  ui::SetCoverPicture(installerState.coverBytes);
}

// The reject / cancel command, on both pages and inside the pauses of the installation.
void RejectCommand() { ExitProgram(0); }

}  // namespace
}  // namespace onesetup

int main() {
  using namespace onesetup;
  HardenDllSearch();
  startup::PrepareProcess();
  RegisterShutdownRoutine(ReleaseInstallerState);
  SetWindowTeardown(ui::DestroyInstallerWindow);
  ui::WindowEvents events;
  events.created = RunStartupOrder;
  events.rejectClicked = RejectCommand;
  // Still to come: events.acceptClicked (accept / install), events.browseClicked (browse) and
  // events.coverReleased (the cover click opening the fixed web page).
  if (!ui::CreateInstallerWindow(events)) FatalError(0, "无法创建窗口");
  ui::RunMessageLoop();
  startup::RunProgramEnd();
  return 0;
}
