// What the program tells a developer: the system's last error code and lines for a debugger.
#pragma once

#include <cstdint>
#include <string_view>

namespace onesetup::platform {

// The calling thread's last system error code, as the failing call left it.
uint32_t LastSystemError();

// Sends one line to an attached debugger (or Wine's debug channel); nothing is shown to the person.
void TraceLine(std::string_view line);

}  // namespace onesetup::platform
