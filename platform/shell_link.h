// The desktop folder and shell links (.lnk files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace onesetup::platform {

inline constexpr int32_t kDesktopFolder = 3;

// The folder of a special-folder code as the shell gives it, in UTF-16 and ending in "\"; empty
// when the shell gives none (the folder is never created). Only kDesktopFolder (the current
// user's desktop) is known. The path stays UTF-16: a user's folder may hold characters that code
// page 936 has no form for.
std::wstring GetSpecialFolder(int32_t code);

// Writes a shell link at `linkPath` (".lnk" appended when the path holds no "."), pointing at
// `target`, shown normally (SW_SHOW). The texts are code page 936. COM must be initialised on the
// calling thread. 1 written, 0 failed.
int32_t CreateShortcut(const std::wstring& linkPath, std::string_view target,
                       std::optional<std::string_view> description, std::optional<std::string_view> arguments = {},
                       std::optional<std::string_view> workingFolder = {});

}  // namespace onesetup::platform
