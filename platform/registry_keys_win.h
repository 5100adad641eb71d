// Opening registry keys, reading a key's default string, and expanding the environment variables
// of a string value of type REG_EXPAND_SZ.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/handles_win.h"

namespace onesetup::platform {

// The key below `root` opened with the access `mask`; empty when it cannot be opened.
RegistryKeyHandle OpenRegistryKey(HKEY root, const std::wstring& keyPath, REGSAM mask);

// The default value of the key, opened for queries alone in the process's own view of the
// registry: a string cut at 260 characters, of type REG_SZ, or REG_EXPAND_SZ and then expanded
// (ExpandEnvironmentText); nothing when the key cannot be opened or the value is missing, longer
// than its buffer or of another type.
std::optional<std::wstring> ReadDefaultString(HKEY root, const std::wstring& keyPath);

// `text` with each %name% of a variable of the process's environment replaced by its value, as
// ExpandEnvironmentStringsW does (names in any case; an unknown one stays as it is). Nothing when
// the expansion fails.
std::optional<std::wstring> ExpandEnvironmentText(const std::wstring& text);

}  // namespace onesetup::platform
