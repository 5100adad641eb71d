#include "platform/wide_text.h"

#include <windows.h>

namespace onesetup::platform {
namespace {

constexpr UINT kCodePage = 936;

// The one conversion of code-page-936 bytes to UTF-16. With MB_ERR_INVALID_CHARS invalid bytes
// fail it; with 0 they become replacement characters. Nothing when it fails.
std::optional<std::wstring> Widen(std::string_view text, DWORD flags) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(kCodePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(kCodePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

std::optional<std::wstring> WideFromCp936(std::string_view text) { return Widen(text, MB_ERR_INVALID_CHARS); }

std::optional<std::string> Cp936FromWide(std::wstring_view text) {
  if (text.empty()) return std::string();
  BOOL usedDefault = FALSE;
  int length = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return std::nullopt;
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), narrow.data(),
                      length, nullptr, &usedDefault);
  return narrow;
}

std::wstring WideForDisplay(std::string_view text) { return Widen(text, 0).value_or(std::wstring()); }

}  // namespace onesetup::platform
