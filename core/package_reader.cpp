/*
 * CheckPackage does the work that needs only the package bytes: it finds the sections and fields
 * and computes the seal of the install data. ReadPackage then compares that seal with the stored
 * one, requires a non-empty archive, and only then fills the installer state, with fallback texts
 * for the licence and agreement pages. RefusalMessage turns a refused reading into message-box
 * text. The section helpers check the header of a builder section payload before trusting its
 * lengths.
 */
#include "core/package_reader.h"

#include "core/digest_ahead.h"
#include "core/package_locator.h"
#include "core/seal.h"
#include "formats/byte_reader.h"

namespace onesetup {
namespace {

constexpr std::string_view kDefaultLicenceTitle = "许可协议";
constexpr std::string_view kDefaultLicenceText = "软件使用许可协议：无";
constexpr std::string_view kDefaultAgreementTitle = "安装";
constexpr std::string_view kDefaultAgreementText = "欢迎软件安装使用本软件";

// ToText stops at the first NUL byte, so content that is missing, empty or starts with a NUL byte
// gets the fallback.
Text TextOrDefault(std::string_view content, std::string_view fallback) {
  Text text = ToText(content);
  return TextEquals(text, "") ? Text(fallback) : text;
}

}  // namespace

PackageCheck CheckPackage(std::shared_ptr<const PackageBytes> package) {
  PackageCheck check;
  // The package is moved out last because both the locating step and the opened window still read
  // through the pointer before that.
  check.ranges = LocatePackage(*package);
  std::unique_ptr<PackageWindow> window = package->OpenWindow();
  check.computedSeal = SealOfInstallData(*window, check.ranges.installData);
  check.package = std::move(package);
  return check;
}

PackageReading ReadPackage(std::string_view package, InstallerState& state) {
  return ReadPackage(CheckPackage(std::shared_ptr<const PackageBytes>(new MemoryPackageBytes(package))), state);
}

PackageReading ReadPackage(const PackageCheck& check, InstallerState& state) {
  const PackageRanges& ranges = check.ranges;
  std::unique_ptr<PackageWindow> window = check.package->OpenWindow();
  PackageReading reading;
  // The stored seal is read up to its first NUL byte, so trailing padding in the seal section does
  // not cause a mismatch.
  reading.storedSeal = ToText(CopyRange(*window, ranges.sealContent));
  reading.installData = ranges.installData;
  reading.computedSeal = check.computedSeal;
  // The seal is checked before any field is read, so a mismatch leaves the state untouched.
  if (!TextEquals(reading.computedSeal, reading.storedSeal)) {
    reading.verdict = PackageVerdict::SealMismatch;
    return reading;
  }
  auto range = [&](PackageField f) { return ranges.fields[static_cast<size_t>(f)]; };
  auto field = [&](PackageField f) { return CopyRange(*window, range(f)); };
  // The archive is not copied: the slice shares ownership of the package. It is stored before the
  // emptiness test, so an EmptyArchive reading still leaves an empty slice in the state.
  state.installerArchive = PackageSlice{check.package, range(PackageField::Archive)};
  if (state.installerArchive.Empty()) {
    reading.verdict = PackageVerdict::EmptyArchive;
    return reading;
  }
  state.licenseTitle = TextOrDefault(field(PackageField::LicenseTitle), kDefaultLicenceTitle);
  state.licenseText = TextOrDefault(field(PackageField::LicenseText), kDefaultLicenceText);
  state.agreementTitle = TextOrDefault(field(PackageField::AgreementTitle), kDefaultAgreementTitle);
  state.agreementText = TextOrDefault(field(PackageField::AgreementText), kDefaultAgreementText);
  // Icon and cover stay raw bytes and are not cut at a NUL byte, unlike the text fields.
  state.iconBytes = field(PackageField::Icon);
  state.coverBytes = field(PackageField::Cover);
  state.runAfterInstall = ToText(field(PackageField::RunAfterInstall));
  state.processesToEnd = ToText(field(PackageField::ProcessesToEnd));
  state.shortcutSpec = ToText(field(PackageField::ShortcutSpec));
  state.softwareName = ToText(field(PackageField::SoftwareName));
  state.helpPageUrl = ToText(field(PackageField::HelpPageUrl));
  reading.verdict = PackageVerdict::Accepted;
  return reading;
}

Text RefusalMessage(const PackageReading& reading, std::string_view executableFileName) {
  // Only a seal mismatch shows the computed seal. Every other verdict, including EmptyArchive,
  // gets the damaged-installer text.
  if (reading.verdict == PackageVerdict::SealMismatch)
    return ConcatText(executableFileName, "\r\n", reading.computedSeal, "\r\n安装程序不完整！无法安装，请重新下载！");
  return ConcatText(executableFileName, "\r\n\r\n安装程序已经损坏！无法安装，请重新下载！");
}

std::string_view RefusalTitle() { return "安装程序已经损坏"; }

std::optional<ByteRange> PackageInSection(std::string_view payloadStart, uint64_t payloadSize) {
  formats::FieldReader header(payloadStart);
  uint32_t tag = header.U32(0), length = header.U32(4);
  // A failed read of either header word, a payload shorter than the header, or any tag other than
  // kPackageSectionTag yields nothing.
  if (!header.Ok() || payloadSize < kPackageSectionHeaderSize || tag != kPackageSectionTag) return std::nullopt;
  // The subtraction cannot underflow because the previous check ensures payloadSize is at least
  // the header size. Comparing this way also avoids overflow in header plus length.
  if (length > payloadSize - kPackageSectionHeaderSize) return std::nullopt;
  return ByteRange{kPackageSectionHeaderSize, length};
}

std::optional<std::string_view> UnwrapPackageSection(std::string_view payload) {
  auto held = PackageInSection(payload, payload.size());
  if (!held) return std::nullopt;
  return payload.substr(static_cast<size_t>(held->offset), static_cast<size_t>(held->size));
}

std::optional<ByteRange> UnwrapPackagePlace(std::string_view payload) {
  formats::FieldReader place(payload);
  uint32_t tag = place.U32(0), reserved = place.U32(4);
  uint64_t offset = place.U64(8), length = place.U64(16);
  // The reserved word must be zero, as PackagePlace writes it. The last test rejects an offset
  // whose end would wrap past 64 bits: an offset of UINT64_MAX with a length of 1 is refused.
  if (!place.Ok() || tag != kPackagePlaceTag || reserved != 0 || length == 0 || offset > UINT64_MAX - length)
    return std::nullopt;
  return ByteRange{offset, length};
}

}  // namespace onesetup
