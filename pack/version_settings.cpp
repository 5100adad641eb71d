#include "pack/version_settings.h"

#include <string_view>

#include "formats/utf16.h"
#include "formats/version_resource.h"

namespace onesetup {
namespace {

// Manifest keys and the version texts they become, in the order they are written.
struct TextKey {
  std::string_view key;
  std::u16string_view versionKey;
};
constexpr TextKey kTextKeys[] = {
    {"publisher", u"CompanyName"},    {"description", u"FileDescription"}, {"version", u"FileVersion"},
    {"copyright", u"LegalCopyright"}, {"product_name", u"ProductName"},    {"version", u"ProductVersion"},
};
constexpr std::string_view kVersionKeys[] = {"version", "publisher", "description", "copyright", "product_name"};
// Long enough for any real text, short enough that all of them fit the resource's 16-bit lengths.
constexpr size_t kLongestText = 1000;

std::string Problem(const manifest::Setting& setting, std::string_view key, std::string_view problem) {
  return manifest::MessageAt(setting, "'" + std::string(key) + "' " + std::string(problem));
}

}  // namespace

bool ComposeVersionResource(const manifest::Manifest& manifest, std::optional<std::string>& resource,
                            std::string& error) {
  resource.reset();
  bool given = false;
  for (std::string_view key : kVersionKeys) given = given || manifest.Find(key);
  if (!given) return true;

  formats::VersionInfo info;
  if (const manifest::Setting* version = manifest.Find("version")) {
    auto numbers = formats::ParseVersionNumbers(version->value, error);
    if (!numbers) {
      error = manifest::MessageAt(*version, "'version': " + error);
      return false;
    }
    info.fileVersion = info.productVersion = *numbers;
  }
  formats::VersionStringTable table;
  for (const TextKey& text : kTextKeys) {
    const manifest::Setting* setting = manifest.Find(text.key);
    if (!setting && text.key == "product_name") setting = manifest.Find("software_name");
    if (!setting) continue;
    std::string_view shownKey = manifest.Find(text.key) ? text.key : std::string_view("software_name");
    auto utf16 = formats::Utf16FromUtf8(setting->value);
    if (!utf16) {
      error = Problem(*setting, shownKey, "is not valid UTF-8");
      return false;
    }
    if (utf16->find(u'\0') != std::u16string::npos) {
      error =
          Problem(*setting, shownKey, "may not hold the character U+0000: the version information ends a text there");
      return false;
    }
    if (utf16->find_first_of(u"\r\n") != std::u16string::npos) {
      error = Problem(*setting, shownKey, "must be one line");
      return false;
    }
    if (utf16->size() > kLongestText) {
      error = Problem(*setting, shownKey,
                      "is longer than the version information holds (" + std::to_string(kLongestText) + " characters)");
      return false;
    }
    table.texts.emplace_back(text.versionKey, std::move(*utf16));
  }
  // The same texts for readers in code page 936 and for everyone else; the property page picks one.
  for (auto [language, codePage] : {std::pair{formats::kLanguageChinesePrc, formats::kCodePage936},
                                    std::pair{formats::kLanguageUsEnglish, formats::kCodePageUtf16}}) {
    table.language = language;
    table.codePage = codePage;
    info.tables.push_back(table);
    info.translations.emplace_back(language, codePage);
  }
  auto bytes = formats::WriteVersionResource(info, error);
  if (!bytes) return false;
  resource = std::move(*bytes);
  return true;
}

}  // namespace onesetup
