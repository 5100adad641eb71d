#include <windows.h>

#include "pack/codepage.h"

namespace onesetup::codepage {
namespace {

std::optional<std::wstring> Widen(UINT codePage, DWORD flags, std::string_view text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::optional<std::string> Narrow(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return std::string();
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultArgument = codePage == CP_UTF8 ? nullptr : &usedDefault;
  DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int length = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   usedDefaultArgument);
  if (length <= 0 || usedDefault) return std::nullopt;
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), narrow.data(), length, nullptr,
                      usedDefaultArgument);
  return narrow;
}

}  // namespace

std::optional<std::string> Cp936FromUtf8(std::string_view utf8) {
  auto wide = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, utf8);
  if (!wide) return std::nullopt;
  return Narrow(936, *wide);
}

std::string Utf8FromCp936(std::string_view cp936) {
  auto wide = Widen(936, 0, cp936);
  return wide ? Narrow(CP_UTF8, *wide).value_or(std::string()) : std::string();
}

}  // namespace onesetup::codepage
