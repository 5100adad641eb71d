/*
 * Tests the package format in pieces: extracting the bytes between markers, both byte by byte and
 * character by character, then reading a sealed package into installer state. They also cover the
 * verdicts and messages for refused packages, the writer's check for content that would hide a
 * marker, and wrapping a package for its section. Most packages are built with ComposeInstallData
 * and ComposeSealedPackage and read back with ReadPackage, so the writer and the reader are held
 * to each other. ExpectFieldsRead compares every field that reaches InstallerState with what was
 * written.
 */
#include <gtest/gtest.h>

#include "core/package_reader.h"
#include "core/package_writer.h"
#include "core/seal.h"

namespace onesetup {
namespace {

TEST(ExtractBetween, BytesExamples) {
  int32_t position = 0;
  // The position is 1-based: the content "YY" starts at index 4, so the position is 5.
  EXPECT_EQ(ExtractBetweenBytes("xxabYYcdab", "ab", "cd", {}, &position), "YY");
  EXPECT_EQ(position, 5);
  // An opening marker with no closing one gives an empty view and -1.
  EXPECT_EQ(ExtractBetweenBytes("xxab", "ab", "cd", {}, &position), "");
  EXPECT_EQ(position, -1);
  // Adjacent markers give empty content but a real position, 5, which tells content that is found
  // but empty from content that is not found.
  EXPECT_EQ(ExtractBetweenBytes("xxabcd", "ab", "cd", {}, &position), "");
  EXPECT_EQ(position, 5);
  EXPECT_EQ(ExtractBetweenBytes("xxcd", "ab", "cd", {}, &position), "");
  EXPECT_EQ(position, -1);
  // Starting at index 2 skips the first section; "Y" sits at index 7, so the position is 8.
  EXPECT_EQ(ExtractBetweenBytes("abXcdabYcd", "ab", "cd", 2, &position), "Y");
  EXPECT_EQ(position, 8);
  // An empty opening or closing marker is not found, so the result is empty with -1.
  EXPECT_EQ(ExtractBetweenBytes("abXcd", "", "cd", {}, &position), "");
  EXPECT_EQ(position, -1);
  EXPECT_EQ(ExtractBetweenBytes("abXcd", "ab", "", {}, &position), "");
  EXPECT_EQ(position, -1);
  // The closing marker is searched after the opening one, not from the start.
  EXPECT_EQ(ExtractBetweenBytes("cdabZcd", "ab", "cd", {}, &position), "Z");
}

TEST(ExtractBetween, TextStepsOverTwoByteCharacters) {
  int32_t position = 0;
  EXPECT_EQ(ExtractBetweenText("xxabYYcdab", "ab", "cd", {}, &position), "YY");
  EXPECT_EQ(position, 5);
  // The last argument turns on case-insensitive matching of the markers; with it off, "AB" is not
  // "ab" and nothing is found.
  EXPECT_EQ(ExtractBetweenText("xxAByycD", "ab", "cd", {}, &position, true), "yy");
  EXPECT_EQ(ExtractBetweenText("xxAByycD", "ab", "cd", {}, &position, false), "");
  EXPECT_EQ(position, -1);
  // The opening quote is the second byte of a two-byte character: not a marker.
  EXPECT_EQ(ExtractBetweenText("\x81\"a\"b\"", "\"", "\"", {}, &position), "b");
  // The real opening quote is at index 3, so "b" starts at index 4 and the position is 5.
  EXPECT_EQ(position, 5);
}

PackageFields SampleFields() {
  PackageFields f{};
  // Explicit lengths keep the zero bytes inside the archive and the icon.
  f[static_cast<size_t>(PackageField::Archive)] = std::string_view("PK\3\4archive\0bytes", 18);
  f[static_cast<size_t>(PackageField::LicenseTitle)] = "软件许可";
  f[static_cast<size_t>(PackageField::LicenseText)] = "第一行\r\n第二行";
  f[static_cast<size_t>(PackageField::AgreementTitle)] = "安装向导";
  f[static_cast<size_t>(PackageField::AgreementText)] = "请选择目录";
  f[static_cast<size_t>(PackageField::Icon)] = std::string_view("\0\0\1\0icon", 8);
  f[static_cast<size_t>(PackageField::Cover)] = "BMcover";
  f[static_cast<size_t>(PackageField::RunAfterInstall)] = "app\\demo.exe --first";
  f[static_cast<size_t>(PackageField::ProcessesToEnd)] = "demo.exe,helper.exe";
  f[static_cast<size_t>(PackageField::ShortcutSpec)] = "app\\demo.exe|演示|演示程序";
  f[static_cast<size_t>(PackageField::SoftwareName)] = "演示软件";
  f[static_cast<size_t>(PackageField::HelpPageUrl)] = "https://example.invalid/help";
  return f;
}

void ExpectFieldsRead(const InstallerState& s, const PackageFields& f) {
  // PackageFields is indexed by the field's number in the enum.
  auto field = [&](PackageField p) { return f[static_cast<size_t>(p)]; };
  // The archive is held as a slice of the package, so its bytes are copied out to be compared.
  EXPECT_EQ(CopySlice(s.installerArchive), field(PackageField::Archive));
  EXPECT_EQ(s.licenseTitle, field(PackageField::LicenseTitle));
  EXPECT_EQ(s.licenseText, field(PackageField::LicenseText));
  EXPECT_EQ(s.agreementTitle, field(PackageField::AgreementTitle));
  EXPECT_EQ(s.agreementText, field(PackageField::AgreementText));
  EXPECT_EQ(s.iconBytes, field(PackageField::Icon));
  EXPECT_EQ(s.coverBytes, field(PackageField::Cover));
  EXPECT_EQ(s.runAfterInstall, field(PackageField::RunAfterInstall));
  EXPECT_EQ(s.processesToEnd, field(PackageField::ProcessesToEnd));
  EXPECT_EQ(s.shortcutSpec, field(PackageField::ShortcutSpec));
  EXPECT_EQ(s.softwareName, field(PackageField::SoftwareName));
  EXPECT_EQ(s.helpPageUrl, field(PackageField::HelpPageUrl));
}

TEST(ReadPackage, ReadsEveryFieldInAnyOrder) {
  PackageFields fields = SampleFields();
  std::vector<PackageField> reversed;
  for (auto it = kFieldFormats.rbegin(); it != kFieldFormats.rend(); ++it) reversed.push_back(it->field);
  // The package is written once with an empty order argument and once in the reverse of the format
  // table; the reading must come out the same for both.
  for (const auto& order : {std::vector<PackageField>{}, reversed}) {
    ByteSet package = ComposeSealedPackage(ComposeInstallData(fields, order));
    InstallerState state;
    PackageReading reading = ReadPackage(package, state);
    ASSERT_EQ(reading.verdict, PackageVerdict::Accepted);
    ExpectFieldsRead(state, fields);
  }
}

TEST(ReadPackage, AppliesDefaultsToEmptyAndMissingTexts) {
  PackageFields fields{};
  fields[static_cast<size_t>(PackageField::Archive)] = "zip";
  // 15 bytes with a zero in the middle; reading keeps only what comes before it, "run.exe".
  fields[static_cast<size_t>(PackageField::RunAfterInstall)] = std::string_view("run.exe\0ignored", 15);
  // Licence title present but empty, agreement title absent altogether.
  std::vector<PackageField> order{PackageField::Archive, PackageField::LicenseTitle, PackageField::RunAfterInstall};
  InstallerState state;
  ByteSet package = ComposeSealedPackage(ComposeInstallData(fields, order));
  ASSERT_EQ(ReadPackage(package, state).verdict, PackageVerdict::Accepted);
  // Missing or empty licence and agreement texts get these defaults, while the other texts and the
  // binary fields stay empty.
  EXPECT_EQ(state.licenseTitle, "许可协议");
  EXPECT_EQ(state.licenseText, "软件使用许可协议：无");
  EXPECT_EQ(state.agreementTitle, "安装");
  EXPECT_EQ(state.agreementText, "欢迎软件安装使用本软件");
  EXPECT_EQ(state.runAfterInstall, "run.exe");
  EXPECT_EQ(state.iconBytes, "");
  EXPECT_EQ(state.softwareName, "");
}

TEST(ReadPackage, RefusesDamagedPackages) {
  PackageFields fields = SampleFields();
  ByteSet installData = ComposeInstallData(fields);
  ByteSet good = ComposeSealedPackage(installData);

  ByteSet changed = good;
  // One flipped bit, placed past the length of the install-data opening marker, is enough to break
  // the seal.
  changed[kInstallDataMarker.open.size() + 20] ^= 0x01;
  ByteSet withoutSeal = ConcatBytes(kInstallDataMarker.open, installData, kInstallDataMarker.close);
  // The correct seal in upper case is refused, so the seal comparison is case-sensitive.
  ByteSet upperCaseSeal = ComposePackage(installData, [&] {
    Text seal = ComputePackageSeal(installData);
    for (char& c : seal) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return seal;
  }());
  PackageFields noArchive = fields;
  noArchive[static_cast<size_t>(PackageField::Archive)] = "";
  ByteSet emptyArchive = ComposeSealedPackage(ComposeInstallData(noArchive));
  // Every field format but the first, which the EmptyArchive verdict expected below shows to be
  // the archive.
  std::vector<PackageField> withoutArchiveField(kFieldFormats.size() - 1);
  for (size_t i = 1; i < kFieldFormats.size(); ++i) withoutArchiveField[i - 1] = kFieldFormats[i].field;
  ByteSet missingArchive = ComposeSealedPackage(ComposeInstallData(fields, withoutArchiveField));
  // A wrong seal and no archive together give SealMismatch, so the seal is tested before the
  // archive.
  ByteSet badSealAndNoArchive = ComposePackage(ComposeInstallData(noArchive), std::string(54, '0'));

  struct {
    const char* name;
    std::string_view package;
    PackageVerdict verdict;
  } cases[] = {
      {"one byte changed", changed, PackageVerdict::SealMismatch},
      {"no seal section", withoutSeal, PackageVerdict::SealMismatch},
      {"upper-case seal", upperCaseSeal, PackageVerdict::SealMismatch},
      {"nothing at all", "", PackageVerdict::SealMismatch},
      {"empty archive", emptyArchive, PackageVerdict::EmptyArchive},
      {"missing archive", missingArchive, PackageVerdict::EmptyArchive},
      {"seal tested first", badSealAndNoArchive, PackageVerdict::SealMismatch},
  };
  for (const auto& c : cases) {
    InstallerState state;
    PackageReading reading = ReadPackage(c.package, state);
    EXPECT_EQ(reading.verdict, c.verdict) << c.name;
    // A refused package leaves the state as it was: no default title is filled in and no archive
    // slice is set.
    EXPECT_EQ(state.licenseTitle, "") << c.name;
    EXPECT_TRUE(state.installerArchive.Empty()) << c.name;
  }
}

TEST(ReadPackage, RefusalMessagesCarryNameAndComputedSeal) {
  PackageReading reading;
  reading.verdict = PackageVerdict::SealMismatch;
  reading.computedSeal = std::string(54, 'a');
  // The message is the file name, CR LF, the computed seal, CR LF and the notice; for EmptyArchive
  // the seal line is empty.
  EXPECT_EQ(RefusalMessage(reading, "setup.exe"),
            "setup.exe\r\n" + std::string(54, 'a') + "\r\n安装程序不完整！无法安装，请重新下载！");
  reading.verdict = PackageVerdict::EmptyArchive;
  EXPECT_EQ(RefusalMessage(reading, "setup.exe"), "setup.exe\r\n\r\n安装程序已经损坏！无法安装，请重新下载！");
  EXPECT_EQ(RefusalTitle(), "安装程序已经损坏");
}

TEST(PackageWriter, FindsContentThatWouldHideARealMarker) {
  PackageFields fields = SampleFields();
  EXPECT_TRUE(FindMarkerConflicts(fields).empty());

  // An archive holding the name's opening marker, a name holding its own closing marker and a
  // title holding the seal's opening marker must all be reported.
  std::string archiveWithMarker = "PK" + std::string(FormatOf(PackageField::SoftwareName).marker.open) + "x";
  std::string nameWithOwnClose = "a" + std::string(FormatOf(PackageField::SoftwareName).marker.close);
  std::string titleWithSealMarker = "t" + std::string(kSealMarker.open);
  // The archive's opening marker inside the help page is let through, and the round trip below
  // shows every field still reads back as written.
  std::string helpWithEarlierMarker = std::string(FormatOf(PackageField::Archive).marker.open);
  struct {
    PackageField field;
    std::string_view content;
    bool conflicts;
  } cases[] = {
      {PackageField::Archive, archiveWithMarker, true},
      {PackageField::SoftwareName, nameWithOwnClose, true},
      {PackageField::LicenseTitle, titleWithSealMarker, true},
      {PackageField::HelpPageUrl, helpWithEarlierMarker, false},
  };
  for (const auto& c : cases) {
    PackageFields changed = fields;
    changed[static_cast<size_t>(c.field)] = c.content;
    auto conflicts = FindMarkerConflicts(changed);
    // The test checks only whether a conflict is reported, not which one.
    EXPECT_EQ(!conflicts.empty(), c.conflicts) << FormatOf(c.field).key;
    // What the check lets through reads back unchanged.
    if (conflicts.empty()) {
      InstallerState state;
      // The state's fields are views into the package: it must outlive them.
      ByteSet package = ComposeSealedPackage(ComposeInstallData(changed));
      ASSERT_EQ(ReadPackage(package, state).verdict, PackageVerdict::Accepted);
      ExpectFieldsRead(state, changed);
    }
  }
}

TEST(PackageSection, WrapsAndUnwraps) {
  ByteSet payload = WrapPackageSection("package");
  // The first 8 bytes of the wrapped payload are pinned exactly.
  EXPECT_EQ(payload.substr(0, 8), std::string("\1\0\0\0\7\0\0\0", 8));
  EXPECT_EQ(UnwrapPackageSection(payload).value_or("?"), "package");
  // Zero bytes after the payload do not stop it from unwrapping.
  EXPECT_EQ(UnwrapPackageSection(payload + std::string(100, '\0')).value_or("?"), "package");
  // A payload cut to 10 bytes, a header with a different first byte and input shorter than 8 bytes
  // are all refused.
  EXPECT_FALSE(UnwrapPackageSection(payload.substr(0, 10)));
  EXPECT_FALSE(UnwrapPackageSection("\2\0\0\0\0\0\0\0"));
  EXPECT_FALSE(UnwrapPackageSection("\1\0\0"));
}

}  // namespace
}  // namespace onesetup
