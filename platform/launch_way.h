// How the installer starts what it starts for the user: the installed program after installing and
// the help page. A rule of its own, free of Windows, so that it can be tested as a table.
#pragma once

#include <cstdint>

namespace onesetup::platform {

enum class LaunchWay {
  kOwnProcess,    // the installer starts it itself, and it gets the installer's token
  kDesktopShell,  // the desktop's shell starts it, and it gets the token of the user's session
};

// The values of TOKEN_ELEVATION_TYPE; 0 stands for a token whose type cannot be read.
inline constexpr int32_t kTokenElevationUnknown = 0;
inline constexpr int32_t kTokenElevationDefault = 1;  // no linked token: UAC off, or a standard user
inline constexpr int32_t kTokenElevationFull = 2;     // the elevated half of a split token
inline constexpr int32_t kTokenElevationLimited = 3;  // the filtered half of a split token

// Only the elevated half of a split token stands above the user's own: an administrator agreed to
// the elevation prompt, and whatever the installer started itself would run elevated too. The
// desktop's shell runs with the other half, the user's own token. Any other token is the user's
// already.
constexpr LaunchWay LaunchWayFor(int32_t tokenElevationType) {
  return tokenElevationType == kTokenElevationFull ? LaunchWay::kDesktopShell : LaunchWay::kOwnProcess;
}

}  // namespace onesetup::platform
