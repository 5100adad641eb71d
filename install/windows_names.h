// Whether a name that goes into a path is a plain name below its folder, judged on the UTF-16 form
// that Windows sees after the conversion from code page 936. The bytes alone can mislead: 0x80 is
// one character ("€"), not the lead byte of two, so "€/NUL" holds a device name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onesetup {

// One component of a path: not empty, not "." or "..", no trailing "." or blank (Windows drops
// them, so "NUL." and ".. " are not what they look like), no reserved device name (also with an
// extension or blanks before it, and COM/LPT with a digit or superscript digit), no ":" (drive
// letters and streams), separator, wildcard, quote, "<", ">", "|" or control character.
bool IsSafeWideComponent(std::u16string_view component);

// A reserved device name, which Windows opens as the device in any folder: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, CLOCK$, and COM or LPT with a digit or superscript digit, in any case, also with
// an extension or blanks before it ("nul .txt"). The installer refuses such names in archives and
// the builder in payloads, by this one rule.
bool IsReservedDeviceName(std::u16string_view component);

// A relative path of such components separated by "\" or "/"; with `endsInSeparator` one final
// "/" is allowed (a folder entry of an archive).
bool IsSafeWideRelativePath(std::u16string_view path, bool endsInSeparator);

// The UTF-16 form of code-page-936 bytes as far as the rules above can tell: every byte below
// 0x80 as itself, 0x80 as "€", 0xFF as a character of its own, and every two-byte character (a
// lead byte 0x81..0xFE and a trail byte 0x40..0xFE but 0x7F) as one ideograph, none of which the
// rules treat specially. Nothing when the bytes are not code page 936 (a lead byte without a
// trail byte) or hold a zero byte. On Windows the real conversion is judged as well.
std::optional<std::u16string> Cp936Shape(std::string_view bytes);

}  // namespace onesetup
