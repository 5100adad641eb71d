/*
 * Turns the fault that CheckWebAddress finds in the package's code page 936 form of the address
 * into a phrase for the builder's message. An address that is not a web address at all is quoted
 * as the user wrote it. An offending character is named, and for a quotation mark or a trailing
 * backslash the message also gives the percent escape to write instead.
 */
#include "pack/help_page_url.h"

#include "install/web_address.h"
#include "pack/package_text.h"

namespace onesetup {

std::string HelpPageUrlProblem(std::string_view cp936, std::string_view written) {
  WebAddressCheck check = CheckWebAddress(cp936);
  switch (check.fault) {
    case WebAddressFault::None: return {};
    case WebAddressFault::NotWeb:
    case WebAddressFault::NotText:
      return "must be a web address starting with http:// or https://, not \"" + std::string(written) + "\"";
    case WebAddressFault::ControlCharacter:
      return "holds the control character " + packagetext::DescribeCharacter(check.character) +
             ", which the installer does not hand to the browser";
    case WebAddressFault::QuotationMark:
      return "holds " + packagetext::DescribeCharacter(check.character) +
             ", which would end the quotes around the address on the browser's command line; write it as %22";
    case WebAddressFault::TrailingBackslash:
      return "ends in " + packagetext::DescribeCharacter(check.character) +
             ", which would make the closing quote on the browser's command line part of the address; write it "
             "as %5C";
  }
  // Reached only for a fault value that none of the cases above lists, which then counts as no
  // problem.
  return {};
}

}  // namespace onesetup
