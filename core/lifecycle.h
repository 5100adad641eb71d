// Start-up and the ends of the installer process. Windows only (onesetup_core_win).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace onesetup {

using ShutdownRoutine = void (*)();

// Adds a routine to the shutdown list; a routine already listed is not added again.
void RegisterShutdownRoutine(ShutdownRoutine routine);

// Adds a routine that runs at every end of the program, a fatal error included, ahead of the
// shutdown routines: for what must not outlive the program, such as a temporary file. It must not
// allocate memory (a fatal error may come from exhausted memory).
void RegisterEndCleanup(ShutdownRoutine cleanup);

// Set by the window code: destroys the window and releases what the toolkit holds.
void SetWindowTeardown(ShutdownRoutine teardown);

// Runs the shutdown duties (routines in registration order, window teardown, OLE) and ends the
// process with `exitCode`.
[[noreturn]] void ExitProgram(int32_t exitCode);

// Shows the "错误" box with the code and message and ends with exit code -1, skipping the
// shutdown routines. On a thread other than the window's it hands both to the window's thread,
// which raises the error as soon as it waits for a worker, and the calling thread stops there.
[[noreturn]] void FatalError(int32_t errorCode, std::string_view message);

// The running executable's file name without its folder, as recorded at start-up.
Text ExecutableFileName();

namespace startup {
// Makes the calling thread the window's thread, the one that runs every end of the program: a
// fatal error raised on another thread is handed to it (see WaitForWorker) instead of ending the
// program there. Called before any other thread starts; PrepareProcess calls it too.
void AdoptWindowThread();
// Records the executable's name, makes its folder the current directory and initialises OLE.
void PrepareProcess();
// The shutdown duties of a program that leaves its message loop instead of calling ExitProgram.
void RunProgramEnd();
}  // namespace startup

}  // namespace onesetup
