#include <windows.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <optional>
#include <string>

#include "core/folder_path.h"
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

Text GetSpecialFolder(int32_t code) {
  if (code != kDesktopFolder) return Text();
  wchar_t folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, FALSE)) return Text();
  std::optional<Text> text = Cp936FromWide(folder);
  if (!text || text->empty()) return Text();
  return FolderWithBackslash(*text);
}

int32_t CreateShortcut(std::string_view linkPath, std::string_view target, std::optional<std::string_view> description,
                       std::optional<std::string_view> arguments, std::optional<std::string_view> workingFolder) {
  Text fileName(linkPath);
  if (fileName.find('.') == Text::npos) fileName += ".lnk";
  std::optional<std::wstring> wideFile = WideArgument(fileName);
  std::optional<std::wstring> wideTarget = WideArgument(target);
  std::optional<std::wstring> wideDescription = WideArgument(description.value_or(""));
  std::optional<std::wstring> wideArguments = WideArgument(arguments.value_or(""));
  std::optional<std::wstring> wideFolder = WideArgument(workingFolder.value_or(""));
  if (!wideFile || !wideTarget || !wideDescription || !wideArguments || !wideFolder) return 0;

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
  return SUCCEEDED(file->Save(wideFile->c_str(), TRUE)) ? 1 : 0;
}

}  // namespace onesetup::platform
