// Code-page-936 texts at the Windows boundary: converted explicitly to and from UTF-16 so that the
// wide functions behave as the ANSI ones would on a system whose code page is 936.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onesetup::platform {

// Nothing when the bytes are not valid code page 936.
std::optional<std::wstring> WideFromCp936(std::string_view text);
// Nothing when a character has no code-page-936 form (never silently replaced).
std::optional<std::string> Cp936FromWide(std::wstring_view text);

// For display only: invalid bytes become replacement characters instead of failing.
std::wstring WideForDisplay(std::string_view text);

}  // namespace onesetup::platform
