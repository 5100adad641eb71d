// Opening registry keys and reading a key's default string.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/handles_win.h"

namespace onesetup::platform {

// The key below `root` opened with the access `mask`; empty when it cannot be opened.
RegistryKeyHandle OpenRegistryKey(HKEY root, const std::wstring& keyPath, REGSAM mask);

// The default value of the key, opened for queries alone in the process's own view of the
// registry: a string (REG_SZ or REG_EXPAND_SZ, not expanded) cut at 260 characters; nothing when
// the key cannot be opened or the value is missing, longer than its buffer or of another type.
std::optional<std::wstring> ReadDefaultString(HKEY root, const std::wstring& keyPath);

}  // namespace onesetup::platform
