#include "pack/package_text.h"

#include <cstdio>

#include "pack/codepage.h"

namespace onesetup::packagetext {

std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& at) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  if (at >= text.size()) return std::nullopt;
  unsigned char lead = byte(at);
  if (lead < 0x80) return static_cast<char32_t>(text[at++]);
  size_t length;
  char32_t value;
  char32_t smallest;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(at + k) & 0x3F);
  }
  // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
  if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
  at += length;
  return value;
}

std::string DescribeCharacter(char32_t character) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  if (character < 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0)) return code;
  std::string utf8;
  if (character < 0x80) {
    utf8 += static_cast<char>(character);
  } else if (character < 0x800) {
    utf8 += static_cast<char>(0xC0 | (character >> 6));
    utf8 += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (character >> 12));
    utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (character >> 18));
    utf8 += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (character & 0x3F));
  }
  return "'" + utf8 + "' (" + code + ")";
}

std::optional<Problem> FirstProblem(std::string_view utf8) {
  size_t line = 1, column = 1;
  for (size_t at = 0; at < utf8.size();) {
    size_t start = at;
    auto character = DecodeUtf8(utf8, at);
    if (!character) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(utf8[start]));
      return Problem{line, column, std::string("invalid UTF-8 (byte 0x") + byte + ")"};
    }
    if (*character >= 0x80 && !codepage::Cp936FromUtf8(utf8.substr(start, at - start)))
      return Problem{line, column, "character " + DescribeCharacter(*character) + " is not in code page 936"};
    if (*character == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::nullopt;
}

std::optional<std::string> Cp936FromUtf8(std::string_view utf8, Problem& problem) {
  auto converted = codepage::Cp936FromUtf8(utf8);
  if (!converted) {
    // The whole conversion failed; find and name the first culprit.
    problem = FirstProblem(utf8).value_or(Problem{1, 1, "cannot be converted to code page 936"});
    return std::nullopt;
  }
  if (size_t zero = utf8.find('\0'); zero != std::string_view::npos) {
    problem = {1, 1, "holds a zero byte (U+0000), where the installer would cut the text"};
    for (size_t at = 0; at < zero;) {
      auto character = DecodeUtf8(utf8, at);
      if (character == U'\n') {
        ++problem.line;
        problem.column = 1;
      } else {
        ++problem.column;
      }
    }
    return std::nullopt;
  }
  return converted;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '\r') {
      out += "\r\n";
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace onesetup::packagetext
