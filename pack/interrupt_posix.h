// Programs started by RunProgram, ended and waited for by the interrupt clean-up (system_posix.cpp)
// before it removes the registered files, which such a program may be writing.
#pragma once

#include <sys/types.h>

namespace onesetup::os {

// `child` leads a process group of its own, which is ended with it. Returns a registration for
// ForgetChild, or -1 when too many are registered at once. Forget a child before it is waited for,
// so that its process id, once free, never names another process here.
int EndWhenInterrupted(pid_t child);
void ForgetChild(int registration);

}  // namespace onesetup::os
