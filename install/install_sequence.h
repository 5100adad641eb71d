// The install sequence: ending listed processes, writing and extracting the archive, and the
// finishing step with the shortcut and the launch.
#pragma once

#include <string_view>

#include "core/installer_state.h"
#include "install/zip_folder.h"

namespace onesetup {

// Logs the start, ends the processes that `state` lists, pauses 3000 ms and unpacks into `folder`.
void RunInstall(InstallerState& state, std::string_view folder);

// Ends the running processes whose executable names are listed (comma separated, exact bytes);
// the installer's own process (`ownProcessId`) and processes of other sessions are skipped.
void EndListedProcesses(std::string_view list, int32_t ownProcessId);

// Sets state.installFolder from `folder`, writes the archive there, extracts it, deletes it and sets
// installOk; logs each step and, on failure, the hints and opens the help page. Returns why installOk
// is 0 (step kNone when it is 1), which also goes to the debugger's output as one line.
ExtractionStatus UnpackArchive(InstallerState& state, std::string_view folder);

// The last step after a successful installation: shortcut, log lines, hidden window, launch,
// 1000 ms pause, ExitProgram(0). Does not return.
[[noreturn]] void FinishInstall(const InstallerState& state);

// The window's ZIP component as UnpackArchive uses it.
const ZipComponent& InstallerZipComponent();

}  // namespace onesetup
