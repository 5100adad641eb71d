// The rule for the addresses that the installer hands to the browser (the help page), shared by
// the installer, which opens no other, and the builder, which writes no other into a package.
#pragma once

#include <string_view>

namespace onesetup {

enum class WebAddressFault {
  None,
  NotWeb,             // not "http://" or "https://" (in any case) with something after it
  NotText,            // not code-page-936 text
  ControlCharacter,   // below U+0020, or U+007F
  QuotationMark,      // would end the quotes around the address on the browser's command line
  TrailingBackslash,  // would turn the closing quote on that command line into part of the address
};

struct WebAddressCheck {
  WebAddressFault fault = WebAddressFault::None;
  char16_t character = 0;  // the character at fault
};

// `address` is code-page-936 text, judged as the characters Windows makes of it.
WebAddressCheck CheckWebAddress(std::string_view address);

inline bool IsWebAddress(std::string_view address) { return CheckWebAddress(address).fault == WebAddressFault::None; }

}  // namespace onesetup
