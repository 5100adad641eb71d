// Texts for the package from the builder's UTF-8 inputs: code page 936, CR LF line breaks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace onesetup::packagetext {

// Where a text cannot go into the package: 1-based line and column (in characters), and why.
struct Problem {
  size_t line = 0;
  size_t column = 0;
  std::string reason;
};

// `utf8` in code page 936. Nothing, with `problem`, when it is not valid UTF-8, holds a character
// that code page 936 cannot hold, or a zero byte (the installer would cut the text there).
std::optional<std::string> Cp936FromUtf8(std::string_view utf8, Problem& problem);

// The first problem that makes `utf8` unusable as a name or text: invalid UTF-8 or a character
// outside code page 936. Nothing when there is none.
std::optional<Problem> FirstProblem(std::string_view utf8);

// Line breaks (LF, CR LF or a lone CR) as CR LF, as the installer's text area shows them.
std::string WithCrLf(std::string_view text);

// The text without a leading UTF-8 byte-order mark.
std::string_view WithoutByteOrderMark(std::string_view text);

// One character for a message: itself and its code point, e.g. "'€' (U+20AC)"; control
// characters only by code point.
std::string DescribeCharacter(char32_t character);

// Decodes the UTF-8 character at `at` and moves past it; nothing (and `at` unchanged) when the
// bytes there are not valid UTF-8.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& at);

}  // namespace onesetup::packagetext
