// Starting a program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace onesetup::platform {

// Starts the command line (no application name; the new process inherits the current folder).
// Without `wait` it waits at most 1000 ms for the program to become idle; with it, until the
// program ends. `showMode` defaults to SW_SHOWNORMAL. 1 started, 0 failed.
int32_t RunProgram(std::string_view commandLine, bool wait, std::optional<int32_t> showMode = {});

// Starts the UTF-16 command line the same way and returns at once, without waiting for anything.
// False when it cannot be started.
bool StartCommandLine(std::wstring commandLine, int32_t showMode);

// The shell's "open" on `target` (a file, a folder or an address), without parameters or folder.
// True when the shell reports success.
bool ShellOpen(const std::wstring& target, int32_t showMode);

// When the installer runs elevated through a split token (LaunchWayFor), asks the desktop's shell
// to "open" `file` with `arguments`, starting in the installer's current folder, so that it runs
// with the user's own token. False when the installer runs otherwise or the desktop's shell
// cannot be reached or refuses: the caller then starts it itself, as it would without elevation.
bool OpenThroughDesktopShell(const std::wstring& file, const std::wstring& arguments, int32_t showMode);

// The TOKEN_ELEVATION_TYPE of the process's token (platform/launch_way.h); unknown (0) when it
// cannot be read.
int32_t OwnTokenElevationType();

// What OwnTokenElevationType answers instead of the token, for the tests that force one way or
// the other; null gives the token back.
using TokenElevationSource = int32_t (*)();
void SetTokenElevationSource(TokenElevationSource source);

}  // namespace onesetup::platform
