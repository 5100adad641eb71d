// The shell's folder dialog.
#pragma once

#include <string_view>

#include "core/text.h"

namespace onesetup::platform {

// Shows the folder dialog with `title`, modal to the program's windows. The chosen folder, or the
// empty text when the user cancelled or chose something without a file-system path (or one that
// code page 936 cannot hold).
Text BrowseForFolder(std::string_view title);

}  // namespace onesetup::platform
