// The fix added to a message where the cause is a known, common mistake.
#pragma once

#include <string>
#include <string_view>

namespace onesetup::hints {

// For a text file that should be UTF-8 but is UTF-16 (a byte order mark, or every other byte
// zero at its start): the message that says so and how to convert it; "" otherwise.
std::string Utf16Text(std::string_view bytes, std::string_view shownFile);

// `reason` with the code page's rule added when it is about a character outside code page 936.
std::string WithCodePageRule(std::string reason);

// A TOML parser's message with how to write a Windows path when it is about an escape sequence.
std::string WithTomlEscapeHint(std::string message);

}  // namespace onesetup::hints
