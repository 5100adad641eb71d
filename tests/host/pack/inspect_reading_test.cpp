// `inspect` reads installers through bounded reads with the installer's own readers: its listing
// of zip and solid archives is what the whole file read into memory gives, a solid archive of more
// than 4 GiB decoded is listed, and the libraries the stub records are named.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "core/package_format.h"
#include "core/package_locator.h"
#include "core/package_writer.h"
#include "install/zip_reader.h"
#include "pack/installer_image.h"
#include "pack/pe_image.h"
#include "pack/stub_components.h"
#include "pack_test_support.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::ReadFile;
using testing::RunPack;
using testing::TempFolder;
using testing::WriteFile;

// The archive field of an installer read whole into memory.
std::string ArchiveOf(const std::string& installer) {
  std::string error;
  auto package = PackageInInstaller(installer, error);
  EXPECT_TRUE(package) << error;
  if (!package) return {};
  PackageLayout layout = LocatePackage(*package);
  return std::string(layout.fields[static_cast<size_t>(PackageField::Archive)]);
}

// The entry lines of a zip held in memory, in inspect's form, read by the installer's zip reader
// from its central directory.
std::string EntryLines(std::string_view zipBytes) {
  zip::MemorySource source(zipBytes);
  std::vector<zip::ZipEntry> entries;
  EXPECT_EQ(zip::ListZipEntries(source, entries), zip::ZipError::kOk);
  std::string lines;
  for (const zip::ZipEntry& entry : entries) {
    std::string method = zip::IsFolderEntry(entry)                 ? "folder"
                         : entry.method == zip::kMethodStored      ? "stored"
                                                                   : "deflate";
    char line[256];
    std::snprintf(line, sizeof line, "  %-8s %10llu %10llu  %08x  ", method.c_str(),
                  static_cast<unsigned long long>(entry.uncompressedSize),
                  static_cast<unsigned long long>(entry.compressedSize), entry.crc32);
    lines += line + entry.name + "\n";
  }
  return lines;
}

// A whole .xz stream decoded in memory by liblzma.
std::string XzDecoded(std::string_view stream) {
  std::string out(size_t{16} << 20, '\0');
  uint64_t memoryLimit = UINT64_MAX;
  size_t inAt = 0, outAt = 0;
  lzma_ret result = lzma_stream_buffer_decode(&memoryLimit, 0, nullptr, reinterpret_cast<const uint8_t*>(stream.data()),
                                              &inAt, stream.size(), reinterpret_cast<uint8_t*>(out.data()), &outAt,
                                              out.size());
  EXPECT_EQ(result, LZMA_OK);
  out.resize(outAt);
  return out;
}

// The lines from `first` up to the next line that does not start with two spaces.
std::string Section(const std::string& output, std::string_view first) {
  size_t at = output.find(first);
  if (at == std::string::npos) return {};
  size_t end = output.find('\n', at) + 1;
  while (output.compare(end, 2, "  ") == 0) end = output.find('\n', end) + 1;
  return output.substr(at, end - at);
}

class InspectReading : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = folder_ / "minimal-stub.exe";
    WriteFile(stub_, testing::MinimalStub());
    WriteFile(folder_ / "setup.toml", "software_name = \"Demo\"\npayload = \"payload\"\n");
    WriteFile(folder_ / "payload/Demo/readme.txt", "read me\r\n");
    WriteFile(folder_ / "payload/Demo/app.exe", testing::MinimalStub() + std::string(5000, 'x'));
    std::string rows;
    for (int i = 0; i < 4000; ++i) rows += "row " + std::to_string(i) + "\n";
    WriteFile(folder_ / "payload/Demo/data/rows.txt", rows);
    fs::create_directories(folder_ / "payload/Demo/empty");
  }

  std::string Build(const std::string& compression, const fs::path& stub) {
    std::string out = (folder_ / (compression + ".exe")).string();
    Outcome build = RunPack({"build", (folder_ / "setup.toml").string(), "-o", out, "--stub", stub.string(),
                             "--compression", compression, "-q"},
                            {"SOURCE_DATE_EPOCH=1700000000"});
    EXPECT_EQ(build.exitCode, 0) << build.err;
    return out;
  }

  TempFolder folder_;
  fs::path stub_;
};

// The entries and sizes that `inspect` lists, in text and in JSON, are those that reading the
// whole file into memory gives: the central directory of the zip, or of the stored zip that the
// solid archive's stream decodes to.
TEST_F(InspectReading, ListsZipAndSolidArchivesAsTheWholeFileReadInMemoryDoes) {
  for (const char* compression : {"deflate", "stored", "lzma"}) {
    SCOPED_TRACE(compression);
    std::string installer = Build(compression, stub_);
    std::string archive = ArchiveOf(ReadFile(installer));
    bool solid = std::string(compression) == "lzma";
    std::string zipBytes = solid ? XzDecoded(archive) : archive;
    ASSERT_FALSE(zipBytes.empty());

    Outcome inspect = RunPack({"inspect", installer});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
    EXPECT_EQ(inspect.err, "");
    EXPECT_EQ(testing::InspectLine(inspect.out, "archive"), std::to_string(archive.size()) + " bytes");
    std::string listing = Section(inspect.out, "archive entries: ");
    EXPECT_EQ(listing, "archive entries: 6 (3 folders, 3 files, " +
                           std::to_string(9 + testing::MinimalStub().size() + 5000 +
                                          fs::file_size(folder_ / "payload/Demo/data/rows.txt")) +
                           " bytes unpacked)\n  method         size     packed  crc32     name\n" +
                           EntryLines(zipBytes));
    if (solid) {
      char sizes[160];
      std::snprintf(sizes, sizeof sizes, "archive size: %zu bytes compressed, %zu bytes uncompressed, ratio %.1f %%\n",
                    archive.size(), zipBytes.size(), 100.0 * archive.size() / zipBytes.size());
      EXPECT_NE(inspect.out.find(sizes), std::string::npos) << inspect.out;
      EXPECT_NE(inspect.out.find("archive method: lzma, solid (.xz stream, check CRC64, 1 block)\n  block 1: LZMA2, "),
                std::string::npos)
          << inspect.out;
    }

    Outcome json = RunPack({"inspect", installer, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::string expected = solid ? "\"archive\": {\"method\": \"lzma, solid\", \"size\": " +
                                       std::to_string(archive.size()) +
                                       ", \"uncompressed_size\": " + std::to_string(zipBytes.size()) + ", \"blocks\": 1"
                                 : "\"archive\": {\"method\": \"zip\", \"size\": " + std::to_string(archive.size());
    EXPECT_NE(json.out.find(expected + ", \"readable\": true, \"entries\": [{\"name\": \"Demo/\", \"method\": \"folder\""),
              std::string::npos)
        << json.out;
    // --field archive gives the field's bytes, written out in pieces.
    EXPECT_EQ(RunPack({"inspect", installer, "--field", "archive"}).out, archive);
  }
}

// A package held in the section itself (its tag, its length, then its bytes) rather than placed
// after the image is found and read as well.
TEST_F(InspectReading, ReadsAPackageHeldInItsSection) {
  PackageFields fields{};
  fields[static_cast<size_t>(PackageField::Archive)] = "PK not a zip";
  fields[static_cast<size_t>(PackageField::SoftwareName)] = "Held";
  std::string package = ComposeSealedPackage(ComposeInstallData(fields));
  std::string payload("\1\0\0\0", 4);
  for (int k = 0; k < 4; ++k) payload += static_cast<char>(package.size() >> (8 * k));
  std::string error;
  auto installer = pe::AddSection(testing::MinimalStub(), ".onepkg", payload + package, error);
  ASSERT_TRUE(installer) << error;
  WriteFile(folder_ / "held.exe", *installer);
  Outcome inspect = RunPack({"inspect", (folder_ / "held.exe").string()});
  EXPECT_EQ(inspect.exitCode, 0) << inspect.err;
  EXPECT_EQ(testing::InspectLine(inspect.out, "package"), std::to_string(package.size()) + " bytes");
  EXPECT_EQ(testing::InspectLine(inspect.out, "seal").substr(0, 7), "matches");
  EXPECT_EQ(testing::InspectLine(inspect.out, "software_name"), "Held");
  // A length past the section's end is a damaged section.
  payload[7] = '\x7F';
  installer = pe::AddSection(testing::MinimalStub(), ".onepkg", payload + package, error);
  ASSERT_TRUE(installer) << error;
  WriteFile(folder_ / "damaged.exe", *installer);
  Outcome damaged = RunPack({"inspect", (folder_ / "damaged.exe").string()});
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.err.find(": not an installer: the package section is damaged\n"), std::string::npos) << damaged.err;
}

// The libraries the real stub records, with their licences, in one line and as a JSON array; a
// stub without the record gives neither the line nor an entry.
TEST_F(InspectReading, NamesTheLibrariesTheStubRecords) {
  std::string minimal = Build("deflate", stub_);
  Outcome bare = RunPack({"inspect", minimal});
  ASSERT_EQ(bare.exitCode, 0) << bare.err;
  EXPECT_EQ(bare.out.find("stub components"), std::string::npos) << bare.out;
  EXPECT_NE(RunPack({"inspect", minimal, "--json"}).out.find("\n  \"stub_components\": [],\n"), std::string::npos);

  fs::path real = testing::BuiltStub("windows");
  fs::path recorded = real.parent_path() / "generated/components.txt";
  if (!fs::exists(real) || !fs::exists(recorded)) GTEST_SKIP() << "SKIPPED: build the windows preset first: " << real;
  std::string installer = Build("lzma", real);
  // The record's lines in their order: the stub, the four libraries, the two runtimes.
  std::vector<std::pair<std::string, std::string>> recordedLines;
  std::istringstream lines(ReadFile(recorded));
  for (std::string name, version; lines >> name >> version;) recordedLines.emplace_back(name, version);
  std::map<std::string, std::string> versions(recordedLines.begin(), recordedLines.end());
  ASSERT_EQ(recordedLines.size(), 7u) << ReadFile(recorded);
  // liblzma is in the public domain up to 5.4 (5.5 was never released as stable), under 0BSD from 5.6.
  bool publicDomain = versions["liblzma"].rfind("5.", 0) == 0 && std::stoi(versions["liblzma"].substr(2)) < 6;
  const std::map<std::string, std::string> licences = {
      {"onesetup-stub", "Zlib"},
      {"zlib", "Zlib"},
      {"libpng", "libpng-2.0"},
      {"libjpeg-turbo", "IJG AND BSD-3-Clause"},
      {"liblzma", publicDomain ? "LicenseRef-public-domain" : "0BSD"},
      {"mingw-w64-runtime", "LicenseRef-MinGW-w64"},
      {"gcc-runtime", "GPL-3.0-or-later WITH GCC-exception-3.1"},
  };
  std::string line, json;
  for (const auto& [name, version] : recordedLines) {
    ASSERT_EQ(licences.count(name), 1u) << "an unexpected record line: " << name;
    line += (line.empty() ? "" : ", ") + name + " " + version + " (" + licences.at(name) + ")";
    json += std::string(json.empty() ? "" : ", ") + "{\"name\": \"" + name + "\", \"version\": \"" + version +
            "\", \"licence\": \"" + licences.at(name) + "\"}";
  }

  Outcome inspect = RunPack({"inspect", installer});
  ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
  EXPECT_EQ(testing::InspectLine(inspect.out, "stub components"), line);
  Outcome parsed = RunPack({"inspect", installer, "--json"});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  EXPECT_NE(parsed.out.find("\n  \"stub_components\": [" + json + "],\n"), std::string::npos) << parsed.out;
}

// A solid archive of more than 4 GiB decoded (a sparse file of zeros, compressed at level 1 into an
// installer of about a megabyte) is listed as the installer's readers read it. Compressing and
// decoding 4 GiB takes a minute, so the test runs only when ONESETUP_LARGE_TESTS is set.
TEST_F(InspectReading, ListsASolidArchiveOfMoreThan4GiBDecoded) {
  if (!std::getenv("ONESETUP_LARGE_TESTS")) GTEST_SKIP() << "set ONESETUP_LARGE_TESTS=1 to run";
  constexpr uint64_t kBig = (uint64_t{4} << 30) + (uint64_t{1} << 20);
  fs::path big = folder_ / "payload/Demo/data/big.bin";
  std::ofstream(big, std::ios::binary).close();
  fs::resize_file(big, kBig);
  WriteFile(folder_ / "setup.toml", "software_name = \"Demo\"\npayload = \"payload\"\ncompression_level = 1\n");
  std::string installer = Build("lzma", stub_);
  ASSERT_LT(fs::file_size(installer), uint64_t{16} << 20);

  Outcome inspect = RunPack({"inspect", installer});
  ASSERT_EQ(inspect.exitCode, 0) << inspect.out << inspect.err;
  EXPECT_EQ(inspect.err, "");
  std::string listing = Section(inspect.out, "archive entries: ");
  EXPECT_NE(listing.find("archive entries: 7 (3 folders, 4 files, "), std::string::npos) << listing;
  std::regex bigLine("\n  stored   " + std::to_string(kBig) + " " + std::to_string(kBig) +
                     "  [0-9a-f]{8}  Demo/data/big\\.bin\n");
  EXPECT_TRUE(std::regex_search(listing, bigLine)) << listing;
  EXPECT_NE(inspect.out.find(" bytes compressed, "), std::string::npos);
  uint64_t uncompressed = std::strtoull(
      inspect.out.substr(inspect.out.find(" bytes compressed, ") + 19).c_str(), nullptr, 10);
  EXPECT_GT(uncompressed, kBig);

  Outcome json = RunPack({"inspect", installer, "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"uncompressed_size\": " + std::to_string(uncompressed)), std::string::npos);
  EXPECT_NE(json.out.find("{\"name\": \"Demo/data/big.bin\", \"method\": \"stored\", \"size\": " +
                          std::to_string(kBig) + ", \"packed\": " + std::to_string(kBig)),
            std::string::npos);
}

}  // namespace
}  // namespace onesetup
