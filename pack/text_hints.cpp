#include <algorithm>
#include <cstddef>

#include "pack/text_hints.h"

namespace onesetup::hints {

std::string Utf16Text(std::string_view bytes, std::string_view shownFile) {
  bool marked = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
  // Without a mark: ASCII text in UTF-16 has a zero in every other byte.
  size_t checked = std::min<size_t>(bytes.size() & ~size_t{1}, 64), zeros = 0;
  for (size_t at = 0; at < checked; at += 2) zeros += (bytes[at] == '\0') != (bytes[at + 1] == '\0') ? 1 : 0;
  if (!marked && (checked < 8 || zeros * 2 < checked)) return {};
  std::string file(shownFile);
  return file + ": the file is UTF-16, not UTF-8: convert it with: iconv -f UTF-16 -t UTF-8 '" + file + "' > '" + file +
         ".utf8'";
}

std::string WithCodePageRule(std::string reason) {
  if (reason.find("is not in code page 936") == std::string::npos) return reason;
  return reason +
         " (the installer's texts are in code page 936, simplified Chinese and ASCII; only the version keys "
         "version, publisher, description, copyright and product_name take any Unicode character)";
}

std::string WithTomlEscapeHint(std::string message) {
  if (message.find("escape sequence") == std::string::npos) return message;
  return message +
         " (in a \"...\" string a backslash starts an escape: write a Windows path in single quotes, "
         "'A\\app.exe', or double each backslash, \"A\\\\app.exe\")";
}

}  // namespace onesetup::hints
