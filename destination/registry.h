// Read-only registry access. On a 64-bit system every read goes through the native 64-bit view of
// the registry, with file-system redirection off and registry reflection off on the opened key for
// the read's own duration. Nothing is kept between calls.
//
// A registry path is relative to a root: the part after its last "\" names a value; a path ending
// in "\" or without any "\" names a key (the value name is empty, which means the default value).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace onesetup::destination {

// The predefined root for a root code: 1 HKEY_CLASSES_ROOT, 2 HKEY_CURRENT_CONFIG,
// 3 HKEY_CURRENT_USER, 4 HKEY_LOCAL_MACHINE, 5 HKEY_USERS. Any other code is a fatal error (code 9).
HKEY RootKeyFromCode(int32_t code);

// Returns the value name and leaves the key path in `path`.
Text SplitRegistryPath(Text& path);

// 1 when the key can be opened and, for a value, its data is at least one byte long; else 0.
int32_t RegistryEntryExists(int32_t rootCode, std::string_view path);
// The value's data (string data in code page 936); empty when nothing could be read.
ByteSet ReadRegistryBytes(int32_t rootCode, std::string_view path);
// The value's data up to its first zero byte; for a REG_EXPAND_SZ value, with its environment
// variables expanded as a process of the read's view expands them (empty when that fails).
Text ReadRegistryText(int32_t rootCode, std::string_view path);

// The same reads with the branch given instead of asked from IsNative64BitSystem.
enum class RegistryBranch { System32Bit, System64Bit };
int32_t RegistryEntryExistsOn(RegistryBranch branch, int32_t rootCode, std::string_view path);
ByteSet ReadRegistryBytesOn(RegistryBranch branch, int32_t rootCode, std::string_view path);

}  // namespace onesetup::destination
