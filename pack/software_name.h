// The rule for the software's name, shared by `build` and `init`.
#pragma once

#include <string>
#include <string_view>

namespace onesetup {

// Why `utf8` cannot be the software's name, as a phrase that follows "the name" ("holds '/' ..."),
// or empty when it can.
std::string SoftwareNameProblem(std::string_view utf8);

// Why the name matters, for the end of a message.
inline constexpr std::string_view kSoftwareNameUse =
    "the installer puts the name into the path of its temporary archive and into a registry key";

}  // namespace onesetup
