#include <windows.h>

#include <knownfolders.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <optional>
#include <string>

#include "platform/handles_win.h"
#include "platform/shell_link.h"
#include "platform/wide_text.h"

namespace onesetup::platform {
namespace {

std::optional<std::wstring> WideArgument(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return WideFromCp936(text);
}

}  // namespace

// Without KF_FLAG_CREATE the folder is not made, and without KF_FLAG_DONT_VERIFY a folder that is
// not there is a failure: a shortcut has nowhere to go then.
std::wstring GetSpecialFolder(int32_t code) {
  if (code != kDesktopFolder) return std::wstring();
  CoTaskMemory<wchar_t*> folder;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, folder.Receive())) || !folder)
    return std::wstring();
  std::wstring path = folder.Get();
  if (path.empty()) return path;
  if (path.back() != L'\\') path += L'\\';
  return path;
}

int32_t CreateShortcut(const std::wstring& linkPath, std::string_view target,
                       std::optional<std::string_view> description, std::optional<std::string_view> arguments,
                       std::optional<std::string_view> workingFolder) {
  std::wstring fileName = linkPath;
  if (fileName.find(L'.') == std::wstring::npos) fileName += L".lnk";
  std::optional<std::wstring> wideTarget = WideArgument(target);
  std::optional<std::wstring> wideDescription = WideArgument(description.value_or(""));
  std::optional<std::wstring> wideArguments = WideArgument(arguments.value_or(""));
  std::optional<std::wstring> wideFolder = WideArgument(workingFolder.value_or(""));
  if (fileName.find(L'\0') != std::wstring::npos || !wideTarget || !wideDescription || !wideArguments || !wideFolder)
    return 0;

  ComPointer<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.Receive())))
    return 0;
  ComPointer<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.Receive()))) return 0;
  link->SetPath(wideTarget->c_str());
  link->SetShowCmd(SW_SHOW);
  if (description) link->SetDescription(wideDescription->c_str());
  if (arguments) link->SetArguments(wideArguments->c_str());
  if (workingFolder) link->SetWorkingDirectory(wideFolder->c_str());
  return SUCCEEDED(file->Save(fileName.c_str(), TRUE)) ? 1 : 0;
}

}  // namespace onesetup::platform
