// UTF-8 and UTF-16 text for the formats that store UTF-16 (resource names, version texts).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onesetup::formats {

// The UTF-16 form of well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF);
// nothing for anything else.
std::optional<std::u16string> Utf16FromUtf8(std::string_view utf8);

// The UTF-8 form of UTF-16; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view utf16);

}  // namespace onesetup::formats
