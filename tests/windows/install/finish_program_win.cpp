// Runs the real finishing step in a process of its own, since it ends the process:
//   finish_program INSTALL_FOLDER SOFTWARE_NAME SHORTCUT_SPEC RUN_AFTER_INSTALL LOG_FILE [ELEVATION]
// ELEVATION, a TOKEN_ELEVATION_TYPE value, is what the program's token is taken to be, to force
// the one way of starting the installed program or the other.
// The recorded window calls (code page 936, one a line: "log LINE", "hide", "pause MS") are
// written to LOG_FILE when the program ends.
#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/installer_state.h"
#include "core/lifecycle.h"
#include "install/install_sequence.h"
#include "platform/launch.h"
#include "platform/wide_text.h"
#include "tests/windows/install/recording_window.h"

namespace {

std::wstring logFile;
int32_t forcedElevation = 0;

int32_t ForcedElevation() { return forcedElevation; }

void WriteLog() {
  FILE* out = _wfopen(logFile.c_str(), L"wb");
  if (!out) return;
  for (const std::string& line : onesetup::testing::Recorded().sequence) std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace onesetup;
  if (argc != 6 && argc != 7) return 3;
  auto text = [](const wchar_t* wide) { return platform::Cp936FromWide(wide).value_or(Text()); };
  InstallerState state;
  state.installFolder = text(argv[1]);
  state.softwareName = text(argv[2]);
  state.shortcutSpec = text(argv[3]);
  state.runAfterInstall = text(argv[4]);
  logFile = argv[5];
  if (argc == 7) {
    forcedElevation = static_cast<int32_t>(std::wcstol(argv[6], nullptr, 10));
    platform::SetTokenElevationSource(ForcedElevation);
  }
  // As in the installer: DLL loading hardened before the shell link object is used.
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  if (auto set = reinterpret_cast<SetDirectories>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"))))
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  OleInitialize(nullptr);
  RegisterShutdownRoutine(WriteLog);
  FinishInstall(state);
}
