// The window that owns the fatal-error box.
#pragma once

#include <windows.h>

namespace onesetup {

// Set by the window code: returns the installer window while it exists, else null. The fatal-error
// box is then owned by that window, which stays disabled behind the box, so that nothing in it
// (its cancel button above all) can end the program another way while the box shows. Without a
// source, or while it returns null, the box has no owner. An error raised on another thread is
// shown by the window's thread (see startup::AdoptWindowThread).
using OwnerWindowSource = HWND (*)();
void SetFatalErrorOwner(OwnerWindowSource source);

}  // namespace onesetup
