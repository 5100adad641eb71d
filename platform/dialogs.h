// Message boxes with code-page-936 texts.
#pragma once

#include <string_view>

namespace onesetup::platform {

// Shows a message box without an owner window; `style` takes the MB_* flags. Returns its result.
int ShowMessageBox(std::string_view text, std::string_view title, unsigned style);

}  // namespace onesetup::platform
