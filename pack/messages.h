// The builder's messages on the standard error: one line each, after the program's name, so that a
// script or an editor can tell them from what another program prints.
#pragma once

#include <string>
#include <string_view>

namespace onesetup {

constexpr std::string_view kMessagePrefix = "onesetup-pack: ";

// "onesetup-pack: TEXT", without the line break.
std::string MessageLine(std::string_view text);

// Prints MessageLine(text) and a line break on the standard error.
void PrintMessage(std::string_view text);

}  // namespace onesetup
