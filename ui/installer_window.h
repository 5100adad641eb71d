// The installer window.
#pragma once

#include <windows.h>

#include <string_view>

namespace onesetup::ui {

using CreatedHandler = void (*)(HWND window);

// Creates the window hidden; `onCreated` runs inside its created event. Then shows it centred on
// the screen. Returns false when the window could not be created.
bool CreateInstallerWindow(CreatedHandler onCreated);

// Dispatches messages until the window is gone.
void RunMessageLoop();

// Destroys the window if it still exists (a shutdown duty).
void DestroyInstallerWindow();

HWND InstallerWindow();

void SetWindowCaption(std::string_view caption);

}  // namespace onesetup::ui
