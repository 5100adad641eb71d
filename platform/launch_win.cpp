#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include "platform/handles_win.h"
#include "platform/launch.h"
#include "platform/wide_text.h"

namespace onesetup::platform {
namespace {

struct StartedProgram {
  ProcessHandle process;
  ThreadHandle thread;
};

// CreateProcessW may write into the command line, hence the copy taken by value.
std::optional<StartedProgram> Start(std::wstring commandLine, int32_t showMode) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showMode);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return std::nullopt;
  return StartedProgram{ProcessHandle(started.hProcess), ThreadHandle(started.hThread)};
}

}  // namespace

int32_t RunProgram(std::string_view commandLine, bool wait, std::optional<int32_t> showMode) {
  if (commandLine.find('\0') != std::string_view::npos) return 0;
  std::optional<std::wstring> wide = WideFromCp936(commandLine);
  if (!wide || wide->empty()) return 0;
  std::optional<StartedProgram> started = Start(std::move(*wide), showMode.value_or(SW_SHOWNORMAL));
  if (!started) return 0;
  if (wait)
    WaitForSingleObject(started->process.Get(), INFINITE);
  else
    WaitForInputIdle(started->process.Get(), 1000);
  return 1;
}

bool StartCommandLine(std::wstring commandLine, int32_t showMode) {
  return Start(std::move(commandLine), showMode).has_value();
}

bool ShellOpen(const std::wstring& target, int32_t showMode) {
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, showMode));
  return result > 32;
}

}  // namespace onesetup::platform
