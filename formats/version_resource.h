// The version resource (the file's properties: versions and texts such as the product's name).
// Portable: no Windows header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace onesetup::formats {

using VersionNumbers = std::array<uint16_t, 4>;

// One string table: its language and code page ("080403A8": Chinese (PRC), code page 936) and its
// texts by key ("CompanyName", "ProductName", ...), in order.
struct VersionStringTable {
  uint16_t language = 0;
  uint16_t codePage = 0;
  std::vector<std::pair<std::u16string, std::u16string>> texts;
};

struct VersionInfo {
  VersionNumbers fileVersion{};
  VersionNumbers productVersion{};
  std::vector<VersionStringTable> tables;
  std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
};

// The tables the builder writes: Chinese (PRC) in code page 936, and US English in UTF-16, the
// pair the system's property page and most tools fall back on when the reader's own language is
// missing.
constexpr uint16_t kLanguageChinesePrc = 0x0804, kCodePage936 = 936;
constexpr uint16_t kLanguageUsEnglish = 0x0409, kCodePageUtf16 = 1200;

// The resource bytes; nothing when they would exceed what its 16-bit lengths can hold, or a key
// or text holds U+0000, which ends a text in the resource.
std::optional<std::string> WriteVersionResource(const VersionInfo& info, std::string& error);

// Reads the resource bytes back; nothing with `error` as one line when they are damaged.
std::optional<VersionInfo> ReadVersionResource(std::string_view bytes, std::string& error);

// "1.2.3" (1 to 4 numbers of 0 to 65535) as four numbers, the missing ones 0; nothing with `error`.
std::optional<VersionNumbers> ParseVersionNumbers(std::string_view text, std::string& error);

// "1.2.3.4".
std::string ShowVersionNumbers(const VersionNumbers& numbers);

}  // namespace onesetup::formats
