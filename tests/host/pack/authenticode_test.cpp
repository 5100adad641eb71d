// Whether Windows hashes a signed installer as its signer did. osslsigncode (and Wine) hash the file
// straight through; Windows computes the image hash of Microsoft's "Windows Authenticode Portable
// Executable Signature Format": the headers, then each section's raw data in file order, then the
// rest. Where bytes lie between sections the two differ and Windows refuses the signature, which
// Wine cannot show: these tests compute the document's hash themselves, apart from the builder's
// code, and compare it with the digest osslsigncode stored, on installers of every compression, of
// every way the stub's resources take the icon, and signed twice; then `inspect` on a file with a
// hole made elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "formats/byte_writer.h"
#include "pack/installer_resources.h"
#include "pack/pe_image.h"
#include "pack_test_support.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::Quote;
using testing::ReadFile;
using testing::RunPack;
using testing::RunShell;
using testing::TempFolder;
using testing::WriteFile;

uint32_t Le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b.at(at + k));
  return v;
}
std::string Hex(std::string_view bytes) {
  std::string hex;
  for (char c : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    hex += pair;
  }
  return hex;
}
uint16_t Le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8);
}

struct Section {
  std::string name;
  uint32_t virtualAddress, rawSize, rawPointer;
  size_t headerAt;
};

// The places of the PE fields the document names, read by their offsets in the PE format.
struct Layout {
  size_t checksum = 0, certificateEntry = 0;
  uint32_t sizeOfHeaders = 0;
  std::vector<Section> sections;
};

Layout ReadLayout(std::string_view file) {
  size_t fileHeader = Le32(file, 0x3C) + 4, optional = fileHeader + 20;
  size_t directories = optional + (Le16(file, optional) == 0x20B ? 112 : 96);  // PE32+ or PE32
  Layout layout{optional + 64, directories + 8 * 4, Le32(file, optional + 60), {}};
  size_t table = optional + Le16(file, fileHeader + 16);
  for (size_t i = 0; i < Le16(file, fileHeader + 2); ++i) {
    size_t at = table + 40 * i;
    std::string name(file.substr(at, 8));
    name.resize(std::min(name.find('\0'), name.size()));
    layout.sections.push_back({name, Le32(file, at + 12), Le32(file, at + 16), Le32(file, at + 20), at});
  }
  return layout;
}

const Section* Named(const Layout& layout, std::string_view name) {
  for (const Section& s : layout.sections)
    if (s.name == name) return &s;
  return nullptr;
}

// The bytes the document's image hash takes, in its order: the headers up to SizeOfHeaders less
// the checksum and the certificate table's entry; the raw data of each section that has any,
// sorted by PointerToRawData, counted in SUM_OF_BYTES_HASHED; then the file from
// SUM_OF_BYTES_HASHED to its end less the certificate table's size.
std::string DocumentHashedBytes(std::string_view file) {
  Layout layout = ReadLayout(file);
  std::string hashed(file.substr(0, layout.checksum));
  hashed += file.substr(layout.checksum + 4, layout.certificateEntry - layout.checksum - 4);
  hashed += file.substr(layout.certificateEntry + 8, layout.sizeOfHeaders - layout.certificateEntry - 8);
  std::vector<Section> sorted;
  for (const Section& s : layout.sections)
    if (s.rawSize > 0) sorted.push_back(s);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Section& a, const Section& b) { return a.rawPointer < b.rawPointer; });
  uint64_t sumOfBytesHashed = layout.sizeOfHeaders;
  for (const Section& s : sorted) {
    hashed += file.substr(s.rawPointer, s.rawSize);
    sumOfBytesHashed += s.rawSize;
  }
  uint64_t certificateTableSize = Le32(file, layout.certificateEntry + 4);
  if (file.size() > sumOfBytesHashed + certificateTableSize)
    hashed += file.substr(sumOfBytesHashed, file.size() - certificateTableSize - sumOfBytesHashed);
  return hashed;
}

// The document's image hash of `file` ("sha256" or "sha1"), hashed by openssl, in hexadecimal.
std::string DocumentImageHash(const fs::path& file, const TempFolder& folder, const std::string& algorithm = "sha256") {
  fs::path hashed = folder / "hashed-bytes.bin";
  WriteFile(hashed, DocumentHashedBytes(ReadFile(file)));
  Outcome digest = RunShell("openssl dgst -" + algorithm + " -r " + Quote(hashed.string()));
  EXPECT_EQ(digest.exitCode, 0) << digest.err;
  return digest.out.substr(0, digest.out.find(' '));
}

// A DER element's header at `at`: returns where its content starts and sets `length`.
size_t DerContent(std::string_view der, size_t at, size_t& length) {
  size_t first = static_cast<unsigned char>(der.at(at + 1));
  if (first < 0x80) {
    length = first;
    return at + 2;
  }
  length = 0;
  for (size_t k = 0; k < (first & 0x7F); ++k) length = length << 8 | static_cast<unsigned char>(der.at(at + 2 + k));
  return at + 2 + (first & 0x7F);
}

// The SHA-256 digests the file's signatures hold, in hexadecimal: each ContentInfo whose type is
// SpcIndirectDataContent (1.3.6.1.4.1.311.2.1.4, then its [0] content) ends with its DigestInfo,
// whose last element is the digest as an OCTET STRING of 32 bytes.
std::vector<std::string> StoredDigests(std::string_view file) {
  Layout layout = ReadLayout(file);
  std::string_view table = file.substr(Le32(file, layout.certificateEntry), Le32(file, layout.certificateEntry + 4));
  const std::string indirectData("\x06\x0A\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04", 12);
  std::vector<std::string> digests;
  for (size_t at = table.find(indirectData); at != std::string_view::npos; at = table.find(indirectData, at + 1)) {
    size_t wrapped = at + indirectData.size(), length = 0;
    if (wrapped >= table.size() || static_cast<unsigned char>(table[wrapped]) != 0xA0) continue;
    size_t content = DerContent(table, DerContent(table, wrapped, length), length);
    size_t end = content + length;
    EXPECT_EQ(table.substr(end - 34, 2), std::string_view("\x04\x20", 2));
    digests.push_back(Hex(table.substr(end - 32, 32)));
  }
  return digests;
}

// A hand-made stub whose resource section is its last; with `dataAfter`, a section of plain data
// follows it in memory and in the file.
std::string HandMadeStub(bool dataAfter) {
  std::string error;
  auto stub = ApplyResourceChanges(testing::MinimalStub(), {testing::IconFile(1, 16), std::nullopt}, error);
  EXPECT_TRUE(stub) << error;
  if (stub && dataAfter) stub = pe::AddSection(*stub, ".data", "plain data", error);
  EXPECT_TRUE(stub) << error;
  return stub.value_or("");
}

class AuthenticodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"openssl", "osslsigncode"})
      if (!testing::HaveProgram(tool)) GTEST_SKIP() << "SKIPPED: " << tool << " is missing";
    Outcome made = testing::MakeThrowawaySigner(folder_.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    WriteFile(folder_ / "small.ico", testing::SampleIcon());
    WriteFile(folder_ / "large.ico", testing::IconFile(3, 64));
    WriteFile(folder_ / "payload/演示软件/app.exe", std::string(100000, 'x') + "app");
  }

  std::vector<std::string> SignArguments() const {
    return {"--sign-pkcs12", (folder_ / "signer.p12").string(), "--sign-password-file",
            (folder_ / "password.txt").string()};
  }

  // Builds an installer of the stub at `stub` with the icon `icon`, signed when `sign`.
  Outcome Build(const fs::path& stub, const std::string& icon, const std::string& compression, const fs::path& output,
                bool sign = true) {
    WriteFile(folder_ / "setup.toml", "software_name = \"演示软件\"\npayload = \"payload\"\nicon = \"" + icon + "\"\n");
    std::vector<std::string> arguments{"build", (folder_ / "setup.toml").string(), "-o", output.string()};
    arguments.insert(arguments.end(), {"--stub", stub.string(), "--compression", compression, "--quiet"});
    if (sign)
      for (const std::string& a : SignArguments()) arguments.push_back(a);
    return RunPack(arguments, {"SOURCE_DATE_EPOCH=1700000000"});
  }

  Outcome Sign(const fs::path& input, const fs::path& output) {
    std::vector<std::string> arguments{"sign", input.string(), "-o", output.string(), "--quiet"};
    for (const std::string& a : SignArguments()) arguments.push_back(a);
    return RunPack(arguments);
  }

  // Every digest in the file's signatures is the document's image hash.
  void ExpectWindowsHashesAsSigned(const fs::path& file, size_t signatures) {
    std::string imageHash = DocumentImageHash(file, folder_);
    std::vector<std::string> stored = StoredDigests(ReadFile(file));
    EXPECT_EQ(stored, std::vector<std::string>(signatures, imageHash));
  }

  TempFolder folder_;
};

TEST_F(AuthenticodeTest, WindowsHashesEverySignedInstallerAsItsSignerDid) {
  fs::path inPlaceStub = folder_ / "last-resources.exe", dataAfterStub = folder_ / "data-after-resources.exe";
  WriteFile(inPlaceStub, HandMadeStub(false));
  WriteFile(dataAfterStub, HandMadeStub(true));
  using Check = std::function<bool(const Layout& stub, const Layout& installer)>;
  Check inPlace = [](const Layout& stub, const Layout& installer) {
    const Section *before = Named(stub, ".rsrc"), *after = Named(installer, ".rsrc");
    return before && after && before->rawPointer == after->rawPointer && before->rawSize == after->rawSize;
  };
  Check relocationsMoved = [](const Layout& stub, const Layout& installer) {
    const Section *before = Named(stub, ".reloc"), *after = Named(installer, ".reloc");
    return before && after && after->rawPointer > before->rawPointer;
  };
  Check grown = [](const Layout& stub, const Layout& installer) {
    const Section *before = Named(stub, ".rsrc"), *after = Named(installer, ".rsrc");
    return before && after && after->rawSize > before->rawSize && installer.sections.size() == 3;
  };
  Check newSection = [](const Layout&, const Layout& installer) {
    return Named(installer, ".unused") && installer.sections.size() == 5;
  };
  struct Case {
    std::string what;
    fs::path stub;
    std::string icon, compression;
    Check placement;
  };
  std::vector<Case> cases{
      {"hand-made stub, resources grown", inPlaceStub, "large.ico", "deflate", grown},
      {"hand-made stub, resources in a new section", dataAfterStub, "large.ico", "stored", newSection},
  };
  for (const char* preset : {"windows", "windows64"}) {
    fs::path real = testing::BuiltStub(preset);
    if (!fs::is_regular_file(real)) {
      std::printf("SKIPPED for the %s stub: %s is not built\n", preset, real.c_str());
      continue;
    }
    std::string p(preset);
    cases.push_back({p + " stub, deflate, resources in place", real, "small.ico", "deflate", inPlace});
    cases.push_back({p + " stub, stored, resources in place", real, "small.ico", "stored", inPlace});
    cases.push_back({p + " stub, lzma, resources in place", real, "small.ico", "lzma", inPlace});
    cases.push_back({p + " stub, lzma, relocations moved", real, "large.ico", "lzma", relocationsMoved});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    fs::path output = folder_ / ("setup-" + std::to_string(i) + ".exe");
    Outcome built = Build(c.stub, c.icon, c.compression, output);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_TRUE(c.placement(ReadLayout(ReadFile(c.stub)), ReadLayout(ReadFile(output))));
    ExpectWindowsHashesAsSigned(output, 1);
  }

  // `sign` of an installer signed already gives it a signature of its own: Windows hashes it as
  // osslsigncode did too.
  fs::path signedOnce = folder_ / "setup-0.exe", signedTwice = folder_ / "signed-twice.exe";
  Outcome resigned = Sign(signedOnce, signedTwice);
  ASSERT_EQ(resigned.exitCode, 0) << resigned.err;
  EXPECT_NE(ReadFile(signedTwice), ReadFile(signedOnce));
  ExpectWindowsHashesAsSigned(signedTwice, StoredDigests(ReadFile(signedTwice)).size());
  EXPECT_GE(StoredDigests(ReadFile(signedTwice)).size(), 1u);

  // A package embedded as it is, then signed.
  WriteFile(folder_ / "package.bin", std::string(5000, 'p'));
  fs::path embedded = folder_ / "embedded.exe", embeddedSigned = folder_ / "embedded-signed.exe";
  Outcome embed = RunPack({"embed", (folder_ / "package.bin").string(), "-o", embedded.string(), "--stub",
                           dataAfterStub.string(), "--quiet"});
  ASSERT_EQ(embed.exitCode, 0) << embed.err;
  ASSERT_EQ(Sign(embedded, embeddedSigned).exitCode, 0);
  ExpectWindowsHashesAsSigned(embeddedSigned, 1);
}

// An installer made elsewhere whose package section's raw data lie 512 bytes after the image's,
// the package moved with it: `inspect` names the hole and, once the file is signed straight
// through, the digest that is not the image hash; --require-signature fails on it and `sign`
// refuses it. The builder's own signed installer passes.
TEST_F(AuthenticodeTest, InspectSaysWhereWindowsHashesOtherwise) {
  fs::path stub = folder_ / "stub.exe", built = folder_ / "setup.exe", builtSigned = folder_ / "setup-signed.exe";
  WriteFile(stub, HandMadeStub(false));
  ASSERT_EQ(Build(stub, "small.ico", "deflate", built, false).exitCode, 0);
  ASSERT_EQ(Build(stub, "small.ico", "deflate", builtSigned).exitCode, 0);

  std::string holed = ReadFile(built);
  Section place = ReadLayout(holed).sections.back();
  ASSERT_EQ(place.name, ".onepkg");
  holed.insert(place.rawPointer, 0x200, '\0');
  formats::Put32(holed, place.headerAt + 20, place.rawPointer + 0x200);
  size_t packageOffset = place.rawPointer + 0x200 + 8;
  formats::Put32(holed, packageOffset, Le32(holed, packageOffset) + 0x200);
  fs::path holedFile = folder_ / "holed.exe", holedSigned = folder_ / "holed-signed.exe";
  WriteFile(holedFile, holed);
  Outcome signedElsewhere = RunShell("osslsigncode sign -pkcs12 " + Quote((folder_ / "signer.p12").string()) +
                                     " -readpass " + Quote((folder_ / "password.txt").string()) + " -h sha256 -in " +
                                     Quote(holedFile.string()) + " -out " + Quote(holedSigned.string()));
  ASSERT_EQ(signedElsewhere.exitCode, 0) << signedElsewhere.err;
  std::string ca = (folder_ / "ca.pem").string();

  char hole[80];
  std::snprintf(hole, sizeof hole, "512 bytes between .rsrc and .onepkg at 0x%X", place.rawPointer);
  Outcome unsignedHoled = RunPack({"inspect", holedFile.string()});
  EXPECT_EQ(unsignedHoled.exitCode, 0) << unsignedHoled.err;
  EXPECT_EQ(testing::InspectLine(unsignedHoled.out, "sections"), hole);
  EXPECT_NE(unsignedHoled.err.find("warning: " + holedFile.string() + ": its sections do not follow on each other"),
            std::string::npos)
      << unsignedHoled.err;

  std::vector<std::string> stored = StoredDigests(ReadFile(holedSigned));
  ASSERT_EQ(stored.size(), 1u);
  std::string imageHash = DocumentImageHash(holedSigned, folder_);
  EXPECT_NE(stored.front(), imageHash);
  Outcome signedHoled = RunPack({"inspect", holedSigned.string(), "--ca-file", ca});
  EXPECT_EQ(signedHoled.exitCode, 0) << signedHoled.err;
  EXPECT_EQ(testing::InspectLine(signedHoled.out, "signature verifies"), "yes");
  EXPECT_EQ(testing::InspectLine(signedHoled.out, "signature digest"),
            "sha256 " + stored.front() + ", NOT the image hash " + imageHash);
  Outcome required = RunPack({"inspect", holedSigned.string(), "--ca-file", ca, "--require-signature"});
  EXPECT_EQ(required.exitCode, 1);
  EXPECT_NE(required.err.find(holedSigned.string() +
                              ": Windows would not verify the signature: its sections do "
                              "not follow on each other (" +
                              hole + ")"),
            std::string::npos)
      << required.err;
  Outcome json = RunPack({"inspect", holedSigned.string(), "--ca-file", ca, "--json", "--require-signature"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_NE(json.out.find("\"follow_on\": false"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"stored\": \"" + stored.front() + "\", \"image_hash\": \"" + imageHash +
                          "\", \"matches\": false"),
            std::string::npos)
      << json.out;
  Outcome refused = Sign(holedFile, folder_ / "refused.exe");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "onesetup-pack: " + holedFile.string() +
                             ": cannot sign: its sections do not follow on each other (" + hole +
                             "), so Windows would not verify the signature\n");
  EXPECT_FALSE(fs::exists(folder_ / "refused.exe"));

  Outcome sound = RunPack({"inspect", builtSigned.string(), "--ca-file", ca, "--require-signature"});
  EXPECT_EQ(sound.exitCode, 0) << sound.err;
  EXPECT_EQ(testing::InspectLine(sound.out, "sections"), "follow on each other");
  EXPECT_EQ(testing::InspectLine(sound.out, "signature digest"),
            "sha256 " + DocumentImageHash(builtSigned, folder_) + ", the image hash");
  EXPECT_EQ(sound.err, "");

  // A signature nested in it by the signer (SHA-1 inside SHA-256): both digests are found and
  // both are the image hash.
  fs::path nested = folder_ / "nested.exe";
  Outcome nest = RunShell("osslsigncode sign -nest -pkcs12 " + Quote((folder_ / "signer.p12").string()) +
                          " -readpass " + Quote((folder_ / "password.txt").string()) + " -h sha1 -in " +
                          Quote(builtSigned.string()) + " -out " + Quote(nested.string()));
  ASSERT_EQ(nest.exitCode, 0) << nest.err;
  Outcome both = RunPack({"inspect", nested.string(), "--ca-file", ca, "--require-signature"});
  EXPECT_EQ(both.exitCode, 0) << both.err;
  EXPECT_NE(both.out.find("\nsignature digest: sha256 " + DocumentImageHash(nested, folder_) +
                          ", the image hash\nsignature digest: sha1 " + DocumentImageHash(nested, folder_, "sha1") +
                          ", the image hash\n"),
            std::string::npos)
      << both.out;
}

}  // namespace
}  // namespace onesetup
