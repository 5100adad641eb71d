// Starting something for the user from an elevated installer: the desktop's shell (the Explorer of
// the user's session, which runs with the user's own token) is asked to start it. The way to that
// shell's own instance goes through the desktop's window in the shell windows collection, its
// browser, its view, the view's automation object and that object's application, whose
// ShellExecute runs in the shell's process. A ShellWindows object made here instead would run
// ShellExecute in this process, elevated.
#include <windows.h>

#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <string>

#include "platform/handles_win.h"
#include "platform/launch.h"
#include "platform/launch_way.h"

namespace onesetup::platform {
namespace {

int32_t ReadOwnTokenElevationType() {
  TokenHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return kTokenElevationUnknown;
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenElevationType, &type, sizeof type, &size) || size != sizeof type)
    return kTokenElevationUnknown;
  return static_cast<int32_t>(type);
}

TokenElevationSource elevationSource = ReadOwnTokenElevationType;

// The shell's application object (IShellDispatch2) of the desktop's own shell view; empty when
// any step fails. FindWindowSW answers S_FALSE, a success code, when there is no desktop window.
ComPointer<IShellDispatch2> DesktopShellApplication() {
  ComPointer<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.Receive())))
    return {};
  VARIANT nowhere;
  VariantInit(&nowhere);  // VT_EMPTY: the desktop is found by its class alone
  long desktopWindow = 0;
  ComPointer<IDispatch> desktop;
  if (windows->FindWindowSW(&nowhere, &nowhere, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH, desktop.Receive()) !=
          S_OK ||
      !desktop)
    return {};
  ComPointer<IServiceProvider> services;
  if (FAILED(desktop->QueryInterface(IID_IServiceProvider, services.Receive()))) return {};
  ComPointer<IShellBrowser> browser;
  if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.Receive())) || !browser) return {};
  ComPointer<IShellView> view;
  if (FAILED(browser->QueryActiveShellView(view.Receive())) || !view) return {};
  ComPointer<IDispatch> background;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.Receive())) || !background) return {};
  ComPointer<IShellFolderViewDual> folderView;
  if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.Receive()))) return {};
  ComPointer<IDispatch> application;
  if (FAILED(folderView->get_Application(application.Receive())) || !application) return {};
  ComPointer<IShellDispatch2> shell;
  if (FAILED(application->QueryInterface(IID_IShellDispatch2, shell.Receive()))) return {};
  return shell;
}

std::wstring CurrentFolder() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return std::wstring();
  std::wstring folder(length, L'\0');
  length = GetCurrentDirectoryW(length, folder.data());
  folder.resize(length < folder.size() ? length : 0);
  return folder;
}

// A VT_BSTR variant that borrows `text`, which must outlive it: the callee of a by-value VARIANT
// frees nothing.
VARIANT TextVariant(const BstrText& text) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_BSTR;
  variant.bstrVal = text.Get();
  return variant;
}

}  // namespace

int32_t OwnTokenElevationType() { return elevationSource(); }

void SetTokenElevationSource(TokenElevationSource source) {
  elevationSource = source ? source : ReadOwnTokenElevationType;
}

// The folder is passed explicitly: left out, the shell would start the program in its own current
// folder rather than in the one the installer would have handed on.
bool OpenThroughDesktopShell(const std::wstring& file, const std::wstring& arguments, int32_t showMode) {
  if (LaunchWayFor(OwnTokenElevationType()) != LaunchWay::kDesktopShell) return false;
  std::wstring folder = CurrentFolder();
  if (folder.empty()) return false;
  ComPointer<IShellDispatch2> shell = DesktopShellApplication();
  if (!shell) return false;
  BstrText fileText(SysAllocStringLen(file.data(), static_cast<UINT>(file.size())));
  BstrText argumentsText(SysAllocStringLen(arguments.data(), static_cast<UINT>(arguments.size())));
  BstrText folderText(SysAllocStringLen(folder.data(), static_cast<UINT>(folder.size())));
  BstrText operationText(SysAllocString(L"open"));
  if (!fileText || !argumentsText || !folderText || !operationText) return false;
  VARIANT show;
  VariantInit(&show);
  show.vt = VT_I4;
  show.lVal = showMode;
  return shell->ShellExecute(fileText.Get(), TextVariant(argumentsText), TextVariant(folderText),
                             TextVariant(operationText), show) == S_OK;
}

}  // namespace onesetup::platform
