// The manual page and the bash completion, written from the same command-line definition that
// prints --help, so that they name every command and option as the program takes them.
#pragma once

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace onesetup {

// onesetup-pack(1) in the man(7) macros.
std::string ManualPage(const CLI::App& app, std::string_view version);

// A bash completion script for the commands and their options.
std::string BashCompletion(const CLI::App& app);

}  // namespace onesetup
