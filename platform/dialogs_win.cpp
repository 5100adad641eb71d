#include <windows.h>

#include "platform/dialogs.h"
#include "platform/wide_text.h"

namespace onesetup::platform {

int ShowMessageBox(std::string_view text, std::string_view title, unsigned style, HWND owner) {
  return MessageBoxW(owner, WideForDisplay(text).c_str(), WideForDisplay(title).c_str(), style);
}

}  // namespace onesetup::platform
