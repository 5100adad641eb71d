// Message boxes with code-page-936 texts.
#pragma once

#include <windows.h>

#include <string_view>

namespace onesetup::platform {

// Shows a message box owned by `owner` (none when null: the box then stands on its own); `style`
// takes the MB_* flags. An owner stays disabled while the box shows. Returns the box's result.
int ShowMessageBox(std::string_view text, std::string_view title, unsigned style, HWND owner = nullptr);

}  // namespace onesetup::platform
