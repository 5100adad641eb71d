#include "install/install_sequence.h"
#include "install/install_window.h"

#include "platform/processes.h"

namespace onesetup {

void RunInstall(InstallerState& state, std::string_view folder) {
  AppendLog("正在准备安装。。。");
  EndListedProcesses(state.processesToEnd, state.ownProcessId);
  PauseWithEvents(3000);
  UnpackArchive(state, folder);
}

void EndListedProcesses(std::string_view list, int32_t ownProcessId) {
  // One snapshot, taken before the names are split; each match gets one call of its own. Only
  // the installer's own session is looked at: a program of that name that another user runs on the
  // same machine, or a service, is not the one being replaced.
  std::vector<platform::ProcessEntry> processes = platform::ListProcesses();
  const std::optional<uint32_t> ownSession = platform::OwnSessionId();
  for (const Text& name : SplitText(list, ",")) {
    for (const platform::ProcessEntry& process : processes) {
      if (!TextEquals(process.executableName, name)) continue;
      if (process.processId == static_cast<uint32_t>(ownProcessId)) continue;
      if (!platform::MayEndInSession(ownSession, process.sessionId)) continue;
      platform::TerminateProcessByName(process.executableName);
    }
  }
}

}  // namespace onesetup
