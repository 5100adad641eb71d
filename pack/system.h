// The few things the builder asks of its platform: the terminal, the arguments, memory (one file
// per platform).
#pragma once

#include <cstddef>
#include <filesystem>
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

// How an attempt to create a new file ended.
enum class NewFile { Created, NameTaken, Failed };
// Creates `path` as a new empty file, never opening one that exists (O_EXCL, CREATE_NEW). On
// Failed, `error` says why.
NewFile CreateNewFile(const std::filesystem::path& path, std::string& error);

// Files removed when the process is interrupted (SIGINT, SIGTERM or SIGHUP; Ctrl+C or a closed
// console on Windows), for temporary files not yet renamed into place. Returns a registration to
// pass to Unregister, or -1 when too many files are registered at once.
int RemoveWhenInterrupted(const std::filesystem::path& path);
void Unregister(int registration);

}  // namespace onesetup::os
