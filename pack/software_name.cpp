#include "pack/software_name.h"

#include "pack/codepage.h"
#include "pack/package_text.h"
#include "pack/payload.h"

namespace onesetup {

// The installer writes its temporary archive to "<destination><name>安装包文件.zip", looks for an
// earlier installation under the registry key "...\Uninstall\<name>", and makes the shortcut's
// default target "<name>\<name>.exe". So the name must be one plain file name that cannot leave
// or change that path: no "\", "/" or ":" (folders, drives, streams), no "..", none of the other
// characters Windows forbids in file names (* ? " < > |), no control characters, no trailing dot
// or blank (Windows drops them), and no device name (NUL, CON, COM1, ...: the default target's
// folder would be the device).
//
// The rule is applied to the characters Windows sees: the name's code-page-936 bytes converted
// back, as the installer's conversion to UTF-16 does. So a two-byte character whose trail byte is
// 0x5C is one character, not a "\", and the single byte 0x80 is "€".
std::string SoftwareNameProblem(std::string_view utf8) {
  if (utf8.empty()) return "is empty";
  if (auto problem = packagetext::FirstProblem(utf8)) return "cannot go into the package: " + problem->reason;
  std::string seen = codepage::Utf8FromCp936(codepage::Cp936FromUtf8(utf8).value_or(std::string()));
  for (size_t at = 0; at < seen.size();) {
    auto c = packagetext::DecodeUtf8(seen, at);
    if (!c) return "cannot go into the package: it is not valid UTF-8";
    if (*c < 0x20 || *c == 0x7F) return "holds the control character " + packagetext::DescribeCharacter(*c);
    if (std::u32string_view(U"\\/:").find(*c) != std::u32string_view::npos)
      return "holds " + packagetext::DescribeCharacter(*c) + ", which separates folders, drives or streams in a path";
    if (std::u32string_view(U"*?\"<>|").find(*c) != std::u32string_view::npos)
      return "holds " + packagetext::DescribeCharacter(*c) + ", which Windows does not allow in file names";
  }
  if (seen.find("..") != std::string::npos) return "holds \"..\", which names the parent folder in a path";
  if (seen.back() == '.' || seen.back() == ' ')
    return std::string("ends in a ") + (seen.back() == '.' ? "dot" : "blank") + ", which Windows drops from file names";
  // The payload's rule for device names: reserved with any extension.
  if (std::string problem = payload::NameProblem(seen); problem.find("reserved device name") != std::string::npos)
    return "is the reserved device name '" + seen.substr(0, seen.find('.')) + "' on Windows";
  return {};
}

}  // namespace onesetup
