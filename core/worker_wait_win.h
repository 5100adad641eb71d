// The window's thread waiting for a worker thread.
#pragma once

#include <windows.h>

namespace onesetup {

// Waits until `object` is signalled. On the window's thread, messages sent to its windows are
// answered meanwhile (posted ones stay queued), and a fatal error that a worker hands over is
// raised here and the wait does not return. On any other thread, or in a program that never
// adopted a window's thread, it is a plain wait.
void WaitForWorker(HANDLE object);

}  // namespace onesetup
