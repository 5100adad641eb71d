// The few things the builder asks of its platform: the terminal, the arguments, memory (one file
// per platform).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace onesetup::os {

// True when standard error is a terminal, where a progress bar may redraw its line.
bool StandardErrorIsTerminal();

// Columns of the terminal behind standard error, or 80 when unknown.
int Columns();

// The program's arguments as UTF-8 (Windows gives them in the ANSI code page through argv).
std::vector<std::string> Arguments(int argc, char** argv);

// Tells the system that `size` bytes at `data` are one large buffer filled from start to end
// (large pages where the system has them, so that filling it costs fewer page faults).
void AdviseLargeBuffer(void* data, size_t size);

}  // namespace onesetup::os
