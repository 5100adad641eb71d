#include "install/web_address.h"

#include <cstddef>
#include <optional>
#include <string>

#include "install/windows_names.h"

namespace onesetup {
namespace {

bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace

// The installer opens the address with the shell's "open", which would also open a file or start a
// program, and else puts it in quotes on the command line registered for ".htm" files. So only
// http and https addresses, and nothing that could leave those quotes: a quotation mark ends them,
// a control character can split the line, and a backslash right before the closing quote makes
// that quote part of the address. The rule looks at characters, not bytes: a two-byte character
// whose trail byte is 0x5C is no backslash.
WebAddressCheck CheckWebAddress(std::string_view address) {
  if (address.find('\0') != std::string_view::npos) return {WebAddressFault::ControlCharacter, 0};
  std::optional<std::u16string> characters = Cp936Shape(address);
  if (!characters) return {WebAddressFault::NotText};
  std::u16string_view text = *characters;
  bool web = (StartsWithIgnoringAsciiCase(text, u"http://") && text.size() > 7) ||
             (StartsWithIgnoringAsciiCase(text, u"https://") && text.size() > 8);
  if (!web) return {WebAddressFault::NotWeb};
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F) return {WebAddressFault::ControlCharacter, c};
    if (c == u'"') return {WebAddressFault::QuotationMark, c};
  }
  if (text.back() == u'\\') return {WebAddressFault::TrailingBackslash, u'\\'};
  return {};
}

}  // namespace onesetup
