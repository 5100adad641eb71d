// Times and attributes of an open file set in one call on its handle, where the system has the
// call (Windows Vista and later); it is looked up at run time, so older systems still start.
#pragma once

#include <windows.h>

namespace onesetup::platform {

// Sets the three times (a zero FILETIME leaves that time alone) and the attributes of the file
// open as `file` (it needs write access to attributes). False when the system lacks the call or
// refuses it; the caller then falls back to SetFileTime and SetFileAttributes.
bool SetTimesAndAttributes(HANDLE file, const FILETIME& created, const FILETIME& accessed, const FILETIME& modified,
                           DWORD attributes);

}  // namespace onesetup::platform
