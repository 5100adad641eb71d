// The installer's run from start to end: prepare the process, create the window, run it, end.
#pragma once

namespace onesetup {

// Runs the installer and gives its exit code. `licencePageShown`, when given, is called once the
// licence page is first on the screen; measurements of the start-up use it.
int RunInstallerProgram(void (*licencePageShown)() = nullptr);

}  // namespace onesetup
