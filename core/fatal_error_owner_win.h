// The window that owns the fatal-error box.
#pragma once

#include <windows.h>

namespace onesetup {

// Set by the window code: returns the installer window while it exists, else null. The fatal-error
// box is then owned by that window, which stays disabled behind the box, so that nothing in it
// (its cancel button above all) can end the program another way while the box shows. Without a
// source, or while it returns null, or when the error arises on another thread than the window's,
// the box has no owner.
using OwnerWindowSource = HWND (*)();
void SetFatalErrorOwner(OwnerWindowSource source);

}  // namespace onesetup
