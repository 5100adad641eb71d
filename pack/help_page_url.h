// The builder's side of the rule for the help page's address (install/web_address.h): the reason
// for its message.
#pragma once

#include <string>
#include <string_view>

namespace onesetup {

// Why `cp936`, the address as the package holds it, cannot be the help page's address, as a phrase
// that follows "'help_page_url'", or empty when it can. `written` is the address as the manifest
// or the command line gives it.
std::string HelpPageUrlProblem(std::string_view cp936, std::string_view written);

}  // namespace onesetup
