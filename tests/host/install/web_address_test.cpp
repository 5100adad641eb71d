// The one rule for the addresses the installer hands to the browser, which the builder applies to
// the help page's address. The texts are code page 936, as the package holds them.
#include <gtest/gtest.h>

#include <string_view>

#include "install/web_address.h"

namespace onesetup {
namespace {

using namespace std::string_view_literals;

TEST(WebAddress, OnlyHttpAndHttpsWithNothingThatLeavesTheQuotes) {
  using enum WebAddressFault;
  struct Case {
    std::string_view address;
    WebAddressFault fault;
    char16_t character = 0;
  } cases[] = {
      {"https://example.invalid/help", None},
      {"HTTP://EXAMPLE.INVALID", None},
      {"hTtPs://x", None},
      {"https://例子.example/帮助?页=1#二", None},
      {"https://example.invalid/a b", None},   // a blank stays inside the quotes
      {"https://example.invalid/a\\b", None},  // a backslash before another character is itself
      {"https://example.invalid/乗", None},    // ends in the trail byte 0x5C, which is no backslash
      {"https://example.invalid/\x80", None},  // the single byte 0x80 is one character
      {"", NotWeb},
      {"http://", NotWeb},
      {"https://", NotWeb},
      {"https:/x", NotWeb},
      {" https://x", NotWeb},
      {"file:///C:/Windows/notepad.exe", NotWeb},
      {"C:\\Windows\\calc.exe", NotWeb},
      {"setup.exe", NotWeb},
      {"javascript:alert(1)", NotWeb},
      {"ftp://example.invalid/", NotWeb},
      {"ｈｔｔｐｓ://x", NotWeb},           // full-width letters
      {"https://x/\x81", NotText},          // a lead byte at the end
      {"https://x/\x81\"\" --x", NotText},  // a lead byte cannot take a quotation mark as its trail byte
      {"https://x/a\"b", QuotationMark, u'"'},
      {"https://x/a\" --new-window \"c", QuotationMark, u'"'},
      {"https://x/a\tb", ControlCharacter, u'\t'},
      {"https://x/a\r\nb", ControlCharacter, u'\r'},
      {"https://x/\x1F", ControlCharacter, 0x1F},
      {"https://x/\x7F", ControlCharacter, 0x7F},
      {"https://x/a\0b"sv, ControlCharacter, 0},
      {"https://x/a\\", TrailingBackslash, u'\\'},
      {"https://x/a\\\\", TrailingBackslash, u'\\'},
      {"https://x/帮\\", TrailingBackslash, u'\\'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.address)));
    WebAddressCheck check = CheckWebAddress(c.address);
    EXPECT_EQ(check.fault, c.fault);
    if (c.fault != None && c.fault != NotWeb && c.fault != NotText) {
      EXPECT_EQ(check.character, c.character);
    }
    EXPECT_EQ(IsWebAddress(c.address), c.fault == None);
  }
}

}  // namespace
}  // namespace onesetup
