#include <windows.h>

#include <tlhelp32.h>

#include <optional>
#include <string>

#include "platform/handles_win.h"
#include "platform/processes.h"
#include "platform/wide_text.h"

namespace onesetup::platform {
namespace {

// Calls `visit(entry)` for each snapshot entry until it returns false.
template <typename Visit>
void WalkSnapshot(Visit visit) {
  SnapshotHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    if (!visit(entry)) return;
  }
}

bool EqualIgnoringCase(const wchar_t* a, const std::wstring& b) {
  return CompareStringOrdinal(a, -1, b.c_str(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

DWORD ProcessOfWindowTitled(const std::wstring& title) {
  HWND window = FindWindowW(nullptr, title.c_str());
  if (!window) return 0;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  return processId;
}

std::optional<uint32_t> SessionOf(DWORD processId) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(processId, &session)) return std::nullopt;
  return session;
}

// A process that was terminated a moment ago can still be listed; it is passed over so that the
// next process of the same name is the one ended.
bool HasEnded(DWORD processId) {
  ProcessHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
  return process && WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
}

DWORD FirstProcessNamed(const std::wstring& name, DWORD self, std::optional<uint32_t> own) {
  std::vector<EndCandidate> candidates;
  WalkSnapshot([&](const PROCESSENTRY32W& entry) {
    if (EqualIgnoringCase(entry.szExeFile, name))
      candidates.push_back(
          EndCandidate{entry.th32ProcessID, SessionOf(entry.th32ProcessID), HasEnded(entry.th32ProcessID)});
    return true;
  });
  return ChooseProcessToEnd(candidates, self, own);
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> processes;
  WalkSnapshot([&](const PROCESSENTRY32W& entry) {
    ProcessEntry process;
    process.processId = entry.th32ProcessID;
    process.executableName = Cp936FromWide(entry.szExeFile).value_or(Text());
    process.moduleId = entry.th32ModuleID;
    process.parentProcessId = entry.th32ParentProcessID;
    process.basePriority = entry.pcPriClassBase;
    process.threadCount = entry.cntThreads;
    process.sessionId = SessionOf(entry.th32ProcessID);
    processes.push_back(std::move(process));
    return true;
  });
  return processes;
}

int32_t TerminateProcessByName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return 0;
  std::optional<std::wstring> wide = WideFromCp936(name);
  if (!wide) return 0;
  const DWORD self = GetCurrentProcessId();
  const std::optional<uint32_t> own = OwnSessionId();
  // A window titled like the name is taken first; the installer's own window never is.
  DWORD target = ProcessOfWindowTitled(*wide);
  if (target == self || !MayEndInSession(own, SessionOf(target))) target = 0;
  if (target == 0) target = FirstProcessNamed(*wide, self, own);
  if (target == 0) return 0;
  ProcessHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, target));
  if (!process) return 0;
  return TerminateProcess(process.Get(), 0) ? 1 : 0;
}

std::optional<uint32_t> OwnSessionId() { return SessionOf(GetCurrentProcessId()); }

bool MayEndInSession(std::optional<uint32_t> own, std::optional<uint32_t> session) {
  return own && session && *own == *session;
}

uint32_t ChooseProcessToEnd(const std::vector<EndCandidate>& candidates, uint32_t self, std::optional<uint32_t> own) {
  for (const EndCandidate& candidate : candidates)
    if (candidate.processId != self && !candidate.ended && MayEndInSession(own, candidate.sessionId))
      return candidate.processId;
  return 0;
}

}  // namespace onesetup::platform
