// The installer package format, shared by the installer's reader and the builder's writer.
//
// A package is "<安装数据>" install data "</安装数据>" followed by "<完整性校验>" seal "</完整性校验>".
// The install data is a run of fields, each an opening marker, its content and a closing marker.
// Markers are written as their code-page-936 bytes so that every translation unit sees the same
// bytes whatever its execution character set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace onesetup {

struct Marker {
  std::string_view open;
  std::string_view close;
};

constexpr Marker kInstallDataMarker{"<\xB0\xB2\xD7\xB0\xCA\xFD\xBE\xDD>",
                                    "</\xB0\xB2\xD7\xB0\xCA\xFD\xBE\xDD>"};  // 安装数据
constexpr Marker kSealMarker{"<\xCD\xEA\xD5\xFB\xD0\xD4\xD0\xA3\xD1\xE9>",
                             "</\xCD\xEA\xD5\xFB\xD0\xD4\xD0\xA3\xD1\xE9>"};  // 完整性校验

// The fields of the install data, in the order a package normally carries them (archive first).
enum class PackageField : int {
  Archive,
  LicenseTitle,
  LicenseText,
  AgreementTitle,
  AgreementText,
  Icon,
  Cover,
  RunAfterInstall,
  ProcessesToEnd,
  ShortcutSpec,
  SoftwareName,
  HelpPageUrl,
};
constexpr size_t kPackageFieldCount = 12;

struct FieldFormat {
  PackageField field;
  Marker marker;
  bool isText;           // texts end at their first zero byte; byte-sets are taken whole
  std::string_view key;  // the field's name in manifests and in the builder's listings
};

// clang-format off
constexpr std::array<FieldFormat, kPackageFieldCount> kFieldFormats{{
    {PackageField::Archive,
     {"<\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xCE\xC4\xBC\xFE>", "</\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xCE\xC4\xBC\xFE>"},
     false, "archive"},  // 安装程序文件
    {PackageField::LicenseTitle,
     {"<\xD0\xED\xBF\xC9\xD0\xAD\xD2\xE9\xB1\xEA\xCC\xE2>", "</\xD0\xED\xBF\xC9\xD0\xAD\xD2\xE9\xB1\xEA\xCC\xE2>"},
     true, "license_title"},  // 许可协议标题
    {PackageField::LicenseText,
     {"<\xD0\xED\xBF\xC9\xD0\xAD\xD2\xE9\xC4\xDA\xC8\xDD>", "</\xD0\xED\xBF\xC9\xD0\xAD\xD2\xE9\xC4\xDA\xC8\xDD>"},
     true, "license_text"},  // 许可协议内容
    {PackageField::AgreementTitle,
     {"<\xB0\xB2\xD7\xB0\xD0\xAD\xD2\xE9\xB1\xEA\xCC\xE2>", "</\xB0\xB2\xD7\xB0\xD0\xAD\xD2\xE9\xB1\xEA\xCC\xE2>"},
     true, "agreement_title"},  // 安装协议标题
    {PackageField::AgreementText,
     {"<\xB0\xB2\xD7\xB0\xD0\xAD\xD2\xE9\xC4\xDA\xC8\xDD>", "</\xB0\xB2\xD7\xB0\xD0\xAD\xD2\xE9\xC4\xDA\xC8\xDD>"},
     true, "agreement_text"},  // 安装协议内容
    {PackageField::Icon, {"<\xC8\xED\xBC\xFE\xCD\xBC\xB1\xEA>", "</\xC8\xED\xBC\xFE\xCD\xBC\xB1\xEA>"}, false,
     "icon"},  // 软件图标
    {PackageField::Cover, {"<\xC8\xED\xBC\xFE\xB7\xE2\xC3\xE6>", "</\xC8\xED\xBC\xFE\xB7\xE2\xC3\xE6>"}, false,
     "cover"},  // 软件封面
    {PackageField::RunAfterInstall,
     {"<\xB0\xB2\xD7\xB0\xBA\xF3\xD4\xCB\xD0\xD0>", "</\xB0\xB2\xD7\xB0\xBA\xF3\xD4\xCB\xD0\xD0>"}, true,
     "run_after_install"},  // 安装后运行
    {PackageField::ProcessesToEnd,
     {"<\xB0\xB2\xD7\xB0\xC7\xB0\xBD\xE1\xCA\xF8\xBD\xF8\xB3\xCC>",
      "</\xB0\xB2\xD7\xB0\xC7\xB0\xBD\xE1\xCA\xF8\xBD\xF8\xB3\xCC>"},
     true, "processes_to_end"},  // 安装前结束进程
    {PackageField::ShortcutSpec,
     {"<\xB4\xB4\xBD\xA8\xD7\xC0\xC3\xE6\xBF\xEC\xBD\xDD\xB7\xBD\xCA\xBD>",
      "</\xB4\xB4\xBD\xA8\xD7\xC0\xC3\xE6\xBF\xEC\xBD\xDD\xB7\xBD\xCA\xBD>"},
     true, "shortcut"},  // 创建桌面快捷方式
    {PackageField::SoftwareName, {"<\xC8\xED\xBC\xFE\xC3\xFB\xB3\xC6>", "</\xC8\xED\xBC\xFE\xC3\xFB\xB3\xC6>"}, true,
     "software_name"},  // 软件名称
    {PackageField::HelpPageUrl,
     {"<\xB0\xB2\xD7\xB0\xB3\xF6\xB4\xED\xB4\xF2\xBF\xAA\xD6\xB8\xB6\xA8\xCD\xF8\xD2\xB3>",
      "</\xB0\xB2\xD7\xB0\xB3\xF6\xB4\xED\xB4\xF2\xBF\xAA\xD6\xB8\xB6\xA8\xCD\xF8\xD2\xB3>"},
     true, "help_page_url"},  // 安装出错打开指定网页
}};
// clang-format on

constexpr const FieldFormat& FormatOf(PackageField field) { return kFieldFormats[static_cast<size_t>(field)]; }

// Every opening marker has "</" in its closing marker where it has "<", and one byte more.
constexpr bool MarkerIsWellFormed(const Marker& m) {
  if (m.close.size() != m.open.size() + 1 || m.open.front() != '<' || m.open.back() != '>') return false;
  if (m.close[0] != '<' || m.close[1] != '/') return false;
  return m.open.substr(1) == m.close.substr(2);
}
static_assert(MarkerIsWellFormed(kInstallDataMarker) && kInstallDataMarker.open.size() == 10);
static_assert(MarkerIsWellFormed(kSealMarker) && kSealMarker.open.size() == 12);
static_assert([] {
  for (size_t i = 0; i < kFieldFormats.size(); ++i)
    if (!MarkerIsWellFormed(kFieldFormats[i].marker) || static_cast<size_t>(kFieldFormats[i].field) != i) return false;
  return true;
}());

// The section that the builder adds to the stub says where the package is. Either it holds the
// package: the 32-bit little-endian 1, the 32-bit little-endian package length, then the package
// bytes. Or the package follows the image in the file, where the loader does not map it: the
// 32-bit little-endian 2, 32 zero bits, then the 64-bit little-endian file offset and length of the
// package.
constexpr char kPackageSectionName[8] = {'.', 'o', 'n', 'e', 'p', 'k', 'g', '\0'};
constexpr uint32_t kPackageSectionTag = 1;
constexpr size_t kPackageSectionHeaderSize = 8;
constexpr uint32_t kPackagePlaceTag = 2;
constexpr size_t kPackagePlaceSize = 24;

}  // namespace onesetup
