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
  return std::wstring(value);
}

}  // namespace onesetup::platform
