#include <windows.h>

#include <optional>
#include <string>

#include "platform/handles_win.h"
#include "platform/launch.h"
#include "platform/wide_text.h"

namespace onesetup::platform {

int32_t RunProgram(std::string_view commandLine, bool wait, std::optional<int32_t> showMode) {
  if (commandLine.find('\0') != std::string_view::npos) return 0;
  std::optional<std::wstring> wide = WideFromCp936(commandLine);
  if (!wide || wide->empty()) return 0;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showMode.value_or(SW_SHOWNORMAL));
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into the command line buffer.
  std::wstring buffer = *wide;
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return 0;
  ProcessHandle process(started.hProcess);
  ThreadHandle thread(started.hThread);
  if (wait)
    WaitForSingleObject(process.get(), INFINITE);
  else
    WaitForInputIdle(process.get(), 1000);
  return 1;
}

}  // namespace onesetup::platform
