// Conversion between UTF-8 (the builder's files and terminal) and code page 936 (the package).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onesetup::codepage {

// Nothing when `utf8` is not valid UTF-8 or holds a character code page 936 cannot hold.
std::optional<std::string> Cp936FromUtf8(std::string_view utf8);
// Bytes that are not valid code page 936 come out as U+FFFD.
std::string Utf8FromCp936(std::string_view cp936);

}  // namespace onesetup::codepage
