#include "platform/registry_keys_win.h"

#include <algorithm>

namespace onesetup::platform {
namespace {
constexpr DWORD kMaxDefaultCharacters = 260;
}

RegistryKeyHandle OpenRegistryKey(HKEY root, const std::wstring& keyPath, REGSAM mask) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, keyPath.c_str(), 0, mask, &opened) != ERROR_SUCCESS) return {};
  return RegistryKeyHandle(opened);
}

std::optional<std::wstring> ReadDefaultString(HKEY root, const std::wstring& keyPath) {
  RegistryKeyHandle key = OpenRegistryKey(root, keyPath, KEY_QUERY_VALUE);
  if (!key) return std::nullopt;
  wchar_t value[kMaxDefaultCharacters + 1] = {};
  DWORD type = 0;
  DWORD size = kMaxDefaultCharacters * sizeof(wchar_t);
  if (RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  value[std::min<DWORD>(size / sizeof(wchar_t), kMaxDefaultCharacters)] = L'\0';
  if (type == REG_EXPAND_SZ) return ExpandEnvironmentText(value);
  return std::wstring(value);
}

// The first call gives the size the expansion needs, terminating zero included; the second
// expands into a buffer of that size. Should a variable grow between the two, the second asks for
// more, and the expansion is tried again once.
std::optional<std::wstring> ExpandEnvironmentText(const std::wstring& text) {
  if (text.find(L'\0') != std::wstring::npos) return std::nullopt;
  DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  for (int attempt = 0; attempt < 2 && needed != 0; ++attempt) {
    std::wstring expanded(needed, L'\0');
    DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    if (written == 0) return std::nullopt;
    if (written <= needed) {
      expanded.resize(written - 1);
      return expanded;
    }
    needed = written;
  }
  return std::nullopt;
}

}  // namespace onesetup::platform
