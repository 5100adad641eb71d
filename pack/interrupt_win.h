// Programs started by RunProgram, ended and waited for by the console handler (system_win.cpp)
// before it removes the registered files, which such a program may hold open.
#pragma once

#include <windows.h>

namespace onesetup::os {

// `job` holds the program and every process it starts; `process` is the program. Returns a
// registration for ForgetChild, or -1 when too many are registered at once. Forget a program
// before its handles are closed.
int EndWhenInterrupted(HANDLE job, HANDLE process);
void ForgetChild(int registration);

}  // namespace onesetup::os
