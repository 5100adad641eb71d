#include "install/install_sequence.h"
#include "install/install_window.h"

#include "core/installer_state.h"
#include "platform/processes.h"

namespace onesetup {

void RunInstall(std::string_view folder) {
  AppendLog("正在准备安装。。。");
  EndListedProcesses(installerState.processesToEnd);
  PauseWithEvents(3000);
  UnpackArchive(folder);
}

void EndListedProcesses(std::string_view list) {
  // One snapshot, taken before the names are split; each match gets one call of its own.
  std::vector<platform::ProcessEntry> processes = platform::ListProcesses();
  for (const Text& name : SplitText(list, ",")) {
    for (const platform::ProcessEntry& process : processes) {
      if (!TextEquals(process.executableName, name)) continue;
      if (process.processId == static_cast<uint32_t>(installerState.ownProcessId)) continue;
      platform::TerminateProcessByName(process.executableName);
    }
  }
}

}  // namespace onesetup
