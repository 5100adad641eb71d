// The window's thread waiting for a worker thread.
#pragma once

#include <windows.h>

namespace onesetup {

// Waits until `object` is signalled. A fatal error that a worker hands over meanwhile is raised
// here, on the window's thread, and the wait does not return. On any other thread, or in a
// program that never adopted a window's thread, it is a plain wait.
void WaitForWorker(HANDLE object);

}  // namespace onesetup
