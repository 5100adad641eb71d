#include "core/lifecycle.h"
#include "install/extract_paths.h"
#include "install/install_sequence.h"
#include "install/install_window.h"
#include "install/windows_names.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/temporary_file.h"
#include "platform/wide_text.h"

namespace onesetup {
namespace {

void LogFailureHints(const ExtractionStatus& status, std::string_view helpPageUrl) {
  platform::TraceLine(DescribeExtractionStatus(status));
  AppendLog("可能没有相应系统权限！");
  AppendLog(ConcatText("请尝试 [以管理员身份运行] 安装：", helpPageUrl));
  AppendLog("点击 [取消] 退出本次安装。");
  OpenHelpPage(helpPageUrl);
}

// The archive's file name holds the software name from the package. Unless Windows reads it as one
// plain name (no "..\", ":" or device), the archive would land outside the folder: that is refused
// like a write that failed.
bool IsPlainFileName(std::string_view name) {
  std::optional<std::wstring> wide = platform::WideFromCp936(name);
  return wide && IsSafeWideComponent(std::u16string(wide->begin(), wide->end()));
}

// A volume without room for the archive is found before any of it is written; the extraction
// itself stops at the first write that finds the disk full.
constexpr uint32_t kDiskFull = 112;  // ERROR_DISK_FULL

bool HasRoomFor(std::string_view folder, uint64_t bytes) {
  std::optional<uint64_t> free = platform::FreeBytesForFolder(folder);
  return !free || *free >= bytes;
}

}  // namespace

ExtractionStatus UnpackArchive(InstallerState& state, std::string_view folder) {
  state.installFolder = InstallFolderFrom(folder);
  Text archiveName = ConcatText(state.softwareName, "安装包文件.zip");
  Text archivePath = ConcatText(state.installFolder, archiveName);
  state.installOk = 0;
  bool plainName = IsPlainFileName(archiveName);
  bool room = HasRoomFor(state.installFolder, state.installerArchive.Size());
  if (plainName && room)
    state.installOk = platform::WriteSliceToFile(archivePath, state.installerArchive, KeepInstallWindowResponsive);
  if (state.installOk != 1) {
    ExtractionStatus notWritten{.step = ExtractionStep::kWriteArchive,
                                .windowsError = !room       ? kDiskFull
                                                : plainName ? platform::LastSystemError()
                                                            : 0};
    AppendLog("正在提取文件失败！");
    LogFailureHints(notWritten, state.helpPageUrl);
    return notWritten;
  }
  // From here on every way out (取 消 or a closed window in a pause of a log line, a fatal error)
  // takes the archive with it; the files extracted so far stay.
  platform::RememberFileToDeleteAtEnd(archivePath);
  RegisterEndCleanup(platform::DeleteRememberedFile);
  AppendLog("正在提取文件。。。");
  AppendLog("正在解压文件。。。");
  state.installOk = 0;
  ExtractionStatus status;
  int32_t code = ExtractZipToFolder(InstallerZipComponent(), archivePath, state.installFolder, &status);
  state.installOk = code == 1 ? 1 : 0;
  if (state.installOk == 1) {
    AppendLog("正在解压完毕！");
  } else {
    AppendLog(ConcatText("正在解压文件失败！错误代码：", ToText(code)));
    LogFailureHints(status, state.helpPageUrl);
  }
  platform::RemoveTemporaryFile(archivePath);
  platform::ForgetFileToDeleteAtEnd();
  return status;
}

}  // namespace onesetup
