// Code page 936 goes through the installer's own conversion (platform/wide_text.h); this file adds
// the UTF-8 half.
#include <windows.h>

#include "pack/codepage.h"
#include "platform/wide_text.h"

namespace onesetup::codepage {
namespace {

// Nothing when `utf8` is not valid UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::optional<std::string> Cp936FromUtf8(std::string_view utf8) {
  auto wide = WideFromUtf8(utf8);
  if (!wide) return std::nullopt;
  return platform::Cp936FromWide(*wide);
}

std::string Utf8FromCp936(std::string_view cp936) { return Utf8FromWide(platform::WideForDisplay(cp936)); }

}  // namespace onesetup::codepage
