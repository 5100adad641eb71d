#include <windows.h>

#include <algorithm>

#include "pack/interrupt_win.h"
#include "pack/run_program.h"
#include "pack/run_program_win.h"
#include "platform/handles_win.h"

namespace onesetup::os {

std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L'"';
}

namespace {

std::wstring Wide(const std::string& utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program's file in a folder of the PATH, or empty. Only PATH: CreateProcess's own search
// would look in the builder's folder and the current folder first, where a download or a project
// may hold a program of that name. Folders given relative to the current one are passed over for
// the same reason.
std::wstring FindOnPath(const std::wstring& program) {
  DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(length, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), length));
  size_t dot = program.find_last_of(L"./\\");
  std::wstring file = dot != std::wstring::npos && program[dot] == L'.' ? program : program + L".exe";
  for (size_t at = 0; at <= path.size();) {
    size_t end = std::min(path.find(L';', at), path.size());
    std::wstring folder = path.substr(at, end - at);
    at = end + 1;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
      folder = folder.substr(1, folder.size() - 2);
    bool absolute = (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
                    (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\');
    if (!absolute) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    if (IsFile(folder + file)) return folder + file;
  }
  return {};
}

// A job that ends every process in it when its last handle is closed: the program and whatever it
// starts end with the builder.
platform::JobHandle MakeJob() {
  platform::JobHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  ProgramRun run;
  std::wstring file = FindOnPath(Wide(program));
  if (file.empty()) {
    run.output = "cannot start " + program + ": not found in a folder of the PATH";
    return run;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  platform::PipeHandle readEnd, writeEnd;
  if (!CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inherit, 0)) {
    run.output = "cannot make a pipe";
    return run;
  }
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  std::wstring line;
  line += QuotedArgument(Wide(program));
  for (const std::string& argument : arguments) {
    line += L' ';
    line += QuotedArgument(Wide(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = writeEnd.Get();
  startup.hStdError = writeEnd.Get();
  PROCESS_INFORMATION process{};
  // Started suspended, so that it is in the job before it can start anything itself.
  if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &process)) {
    run.output = "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
    return run;
  }
  platform::ProcessHandle processHandle(process.hProcess);
  platform::ThreadHandle threadHandle(process.hThread);
  platform::JobHandle job = MakeJob();
  int registration = -1;
  if (job && AssignProcessToJobObject(job.Get(), processHandle.Get()))
    registration = EndWhenInterrupted(job.Get(), processHandle.Get());
  ResumeThread(threadHandle.Get());
  writeEnd.Close();
  run.started = true;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
  WaitForSingleObject(processHandle.Get(), INFINITE);
  ForgetChild(registration);
  DWORD code = 0;
  GetExitCodeProcess(processHandle.Get(), &code);
  run.exitCode = static_cast<int>(code);
  return run;
}

}  // namespace onesetup::os
