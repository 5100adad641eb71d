// WOW64 controls: the native processor architecture, the calling thread's file-system redirection
// and registry reflection on an open key. The Windows functions behind the last four are looked up
// by name at every call; a lookup that finds nothing is a failed call.
#pragma once

#include <windows.h>

#include <cstdint>

namespace onesetup::platform {

// 1 when the native processor architecture is 64-bit (IA-64 or x64), else 0. Asked anew each time.
int32_t IsNative64BitSystem();
// The decision on its own: `architectureWord` is the first four bytes of the native SYSTEM_INFO
// (the architecture word and the reserved word after it).
int32_t IsArchitecture64Bit(int32_t architectureWord);

// Turns file-system redirection off for the calling thread and stores the previous state in
// `saved`; 1 on success, else 0 (always 0 in a process that does not run under WOW64).
int32_t DisableFsRedirection(void*& saved);
// Restores the state that DisableFsRedirection saved; 1 on success, else 0.
int32_t RevertFsRedirection(void* saved);

// Registry reflection on an open key; the Windows result, ERROR_PROC_NOT_FOUND without the function.
LONG DisableKeyReflection(HKEY key);
LONG EnableKeyReflection(HKEY key);

}  // namespace onesetup::platform
