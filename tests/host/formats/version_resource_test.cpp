// The version resource: writing, reading back, and the values it cannot hold.
#include <gtest/gtest.h>

#include "formats/utf16.h"
#include "formats/version_resource.h"

namespace onesetup::formats {
namespace {

std::string ToUtf16Bytes(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

VersionInfo Sample() {
  VersionInfo info;
  info.fileVersion = {1, 2, 3, 65535};
  info.productVersion = {4, 0, 0, 0};
  VersionStringTable chinese{kLanguageChinesePrc,
                             kCodePage936,
                             {{u"CompanyName", u"示例公司"}, {u"ProductName", u"演示 \U0001F600"}, {u"Comments", u""}}};
  VersionStringTable english{kLanguageUsEnglish, kCodePageUtf16, {{u"CompanyName", u"Example Ltd"}}};
  info.tables = {chinese, english};
  info.translations = {{kLanguageChinesePrc, kCodePage936}, {kLanguageUsEnglish, kCodePageUtf16}};
  return info;
}

TEST(VersionResource, ReadsBackWhatItWrites) {
  std::string error;
  auto bytes = WriteVersionResource(Sample(), error);
  ASSERT_TRUE(bytes) << error;
  // The total length is the first field, in 16 bits.
  EXPECT_EQ(static_cast<uint8_t>((*bytes)[0]) | static_cast<uint8_t>((*bytes)[1]) << 8, bytes->size());
  auto info = ReadVersionResource(*bytes, error);
  ASSERT_TRUE(info) << error;
  VersionInfo want = Sample();
  EXPECT_EQ(info->fileVersion, want.fileVersion);
  EXPECT_EQ(info->productVersion, want.productVersion);
  EXPECT_EQ(info->translations, want.translations);
  ASSERT_EQ(info->tables.size(), 2u);
  for (size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(info->tables[t].language, want.tables[t].language);
    EXPECT_EQ(info->tables[t].codePage, want.tables[t].codePage);
    EXPECT_EQ(info->tables[t].texts, want.tables[t].texts);
  }
}

TEST(VersionResource, RefusesWhatItCannotHold) {
  std::string error;
  VersionInfo zero = Sample();
  zero.tables[0].texts[0].second = std::u16string(u"a\0b", 3);
  EXPECT_FALSE(WriteVersionResource(zero, error));
  EXPECT_NE(error.find("U+0000"), std::string::npos) << error;

  VersionInfo huge = Sample();
  huge.tables[1].texts.emplace_back(u"Comments", std::u16string(40000, u'x'));
  EXPECT_FALSE(WriteVersionResource(huge, error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

TEST(VersionResource, DamagedBytesAreRefused) {
  std::string error;
  auto bytes = *WriteVersionResource(Sample(), error);
  for (size_t cut : {size_t{0}, size_t{5}, size_t{40}}) {
    std::string damaged = bytes.substr(0, cut);
    EXPECT_FALSE(ReadVersionResource(damaged, error)) << cut;
  }
  std::string wrongKey = bytes;
  wrongKey[6] = 'X';
  EXPECT_FALSE(ReadVersionResource(wrongKey, error));
  EXPECT_EQ(error, "damaged version information");

  // A string table's key cut short after three of its eight digits ("080" and a zero): the key is
  // shorter than the language part it is read as.
  std::string table = ToUtf16Bytes(u"080403A8");
  size_t at = bytes.find(table);
  ASSERT_NE(at, std::string::npos);
  std::string shortKey = bytes;
  shortKey[at + 6] = '\0';
  EXPECT_FALSE(ReadVersionResource(shortKey, error));
  EXPECT_EQ(error, "damaged version information");
}

TEST(VersionNumbers, OneToFourNumbersUpTo65535) {
  struct Case {
    const char* text;
    std::optional<VersionNumbers> numbers;
  } cases[] = {
      {"1", VersionNumbers{1, 0, 0, 0}},
      {"1.2.3.4", VersionNumbers{1, 2, 3, 4}},
      {"0.65535", VersionNumbers{0, 65535, 0, 0}},
      {"1.2.3.4.5", std::nullopt},
      {"65536", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {"", std::nullopt},
      {"v1", std::nullopt},
      {"1.-2", std::nullopt},
      {"000001", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    auto numbers = ParseVersionNumbers(c.text, error);
    EXPECT_EQ(numbers, c.numbers) << c.text;
    if (!c.numbers) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  std::string error;
  ParseVersionNumbers("1.2.3.4.5", error);
  EXPECT_EQ(error, "\"1.2.3.4.5\" has more than 4 numbers");
  EXPECT_EQ(ShowVersionNumbers({1, 20, 300, 4000}), "1.20.300.4000");
}

TEST(Utf16, ConvertsAndRefusesMalformedUtf8) {
  EXPECT_EQ(Utf16FromUtf8("a演\xF0\x9F\x98\x80"), std::u16string(u"a演\U0001F600"));
  for (const char* bad : {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\xBC"})
    EXPECT_FALSE(Utf16FromUtf8(bad)) << bad;
  EXPECT_EQ(Utf8FromUtf16(u"a演\U0001F600"), "a演\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8FromUtf16(std::u16string(1, static_cast<char16_t>(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace onesetup::formats
