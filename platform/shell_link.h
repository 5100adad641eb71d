// The desktop folder and shell links (.lnk files).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/text.h"

namespace onesetup::platform {

inline constexpr int32_t kDesktopFolder = 3;

// The folder of a special-folder code, ending in "\"; empty when unknown. Only kDesktopFolder
// (the current user's desktop) is known.
Text GetSpecialFolder(int32_t code);

// Writes a shell link at `linkPath` (".lnk" appended when the path holds no "."), pointing at
// `target`, shown normally (SW_SHOW). COM must be initialised on the calling thread.
// 1 written, 0 failed.
int32_t CreateShortcut(std::string_view linkPath, std::string_view target, std::optional<std::string_view> description,
                       std::optional<std::string_view> arguments = {},
                       std::optional<std::string_view> workingFolder = {});

}  // namespace onesetup::platform
