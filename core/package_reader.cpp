#include "core/package_reader.h"

#include <cmath>

#include "core/digest_ahead.h"
#include "core/package_locator.h"
#include "core/seal.h"
#include "formats/byte_reader.h"

namespace onesetup {
namespace {

// The marker arithmetic runs in double precision as the format defines it; with integer inputs it
// is exact, and an absent opening marker shows as p == len(open) - 1.
template <typename Find>
bool LocateContent(int32_t openLength, Find findClose, int32_t found, int32_t& p, int32_t& d) {
  double at = static_cast<double>(found) + openLength;
  p = static_cast<int32_t>(at);
  if (std::fabs(at - (openLength - 1)) <= 1e-7) return false;
  d = findClose(p);
  return d != -1;
}

constexpr std::string_view kDefaultLicenceTitle = "许可协议";
constexpr std::string_view kDefaultLicenceText = "软件使用许可协议：无";
constexpr std::string_view kDefaultAgreementTitle = "安装";
constexpr std::string_view kDefaultAgreementText = "欢迎软件安装使用本软件";

Text TextOrDefault(std::string_view content, std::string_view fallback) {
  Text text = ToText(content);
  return TextEquals(text, "") ? Text(fallback) : text;
}

}  // namespace

std::string_view ExtractBetweenBytes(std::string_view source, std::string_view open, std::string_view close,
                                     std::optional<int32_t> start, int32_t* position) {
  int32_t p = -1;
  int32_t d = -1;
  int32_t found = FindBytes(source, open, start.value_or(0));
  bool ok = LocateContent(
      BytesLength(open), [&](int32_t from) { return FindBytes(source, close, from); }, found, p, d);
  if (position) *position = ok ? p : -1;
  return ok ? BytesMidView(source, p, d - p) : std::string_view();
}

Text ExtractBetweenText(std::string_view text, std::string_view open, std::string_view close,
                        std::optional<int32_t> start, int32_t* position, bool ignoreCase) {
  int32_t p = -1;
  int32_t d = -1;
  // An empty marker is never found (FindText would report an empty pattern at position 1).
  int32_t found = (open.empty() || close.empty()) ? -1 : FindText(text, open, start.value_or(0), ignoreCase);
  bool ok = LocateContent(
      TextLength(open), [&](int32_t from) { return FindText(text, close, from, ignoreCase); }, found, p, d);
  if (position) *position = ok ? p : -1;
  return ok ? TextMid(text, p, d - p) : Text();
}

std::string_view ExtractField(std::string_view installData, PackageField field) {
  const Marker& marker = FormatOf(field).marker;
  return ExtractBetweenBytes(installData, marker.open, marker.close);
}

PackageCheck CheckPackage(std::shared_ptr<const PackageBytes> package) {
  PackageCheck check;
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
  reading.storedSeal = ToText(CopyRange(*window, ranges.sealContent));
  reading.installData = ranges.installData;
  reading.computedSeal = check.computedSeal;
  if (!TextEquals(reading.computedSeal, reading.storedSeal)) {
    reading.verdict = PackageVerdict::SealMismatch;
    return reading;
  }
  auto range = [&](PackageField f) { return ranges.fields[static_cast<size_t>(f)]; };
  auto field = [&](PackageField f) { return CopyRange(*window, range(f)); };
  state.installerArchive = PackageSlice{check.package, range(PackageField::Archive)};
  if (state.installerArchive.Empty()) {
    reading.verdict = PackageVerdict::EmptyArchive;
    return reading;
  }
  state.licenseTitle = TextOrDefault(field(PackageField::LicenseTitle), kDefaultLicenceTitle);
  state.licenseText = TextOrDefault(field(PackageField::LicenseText), kDefaultLicenceText);
  state.agreementTitle = TextOrDefault(field(PackageField::AgreementTitle), kDefaultAgreementTitle);
  state.agreementText = TextOrDefault(field(PackageField::AgreementText), kDefaultAgreementText);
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
  if (reading.verdict == PackageVerdict::SealMismatch)
    return ConcatText(executableFileName, "\r\n", reading.computedSeal, "\r\n安装程序不完整！无法安装，请重新下载！");
  return ConcatText(executableFileName, "\r\n\r\n安装程序已经损坏！无法安装，请重新下载！");
}

std::string_view RefusalTitle() { return "安装程序已经损坏"; }

std::optional<std::string_view> UnwrapPackageSection(std::string_view payload) {
  formats::FieldReader header(payload);
  uint32_t tag = header.U32(0), length = header.U32(4);
  if (!header.Ok() || tag != kPackageSectionTag) return std::nullopt;
  if (length > payload.size() - kPackageSectionHeaderSize) return std::nullopt;
  return payload.substr(kPackageSectionHeaderSize, length);
}

std::optional<ByteRange> UnwrapPackagePlace(std::string_view payload) {
  formats::FieldReader place(payload);
  uint32_t tag = place.U32(0), reserved = place.U32(4);
  uint64_t offset = place.U64(8), length = place.U64(16);
  if (!place.Ok() || tag != kPackagePlaceTag || reserved != 0 || length == 0 || offset > UINT64_MAX - length)
    return std::nullopt;
  return ByteRange{offset, length};
}

}  // namespace onesetup
