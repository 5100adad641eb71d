// Writing the installer file: the streamed write gives the bytes of AddSection with the package
// section, its late pieces included, and a failure leaves no file behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/package_format.h"
#include "core/package_writer.h"
#include "formats/byte_reader.h"
#include "formats/byte_writer.h"
#include "pack/installer_image.h"
#include "pack/pe_image.h"
#include "pack_test_support.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string Package(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 9));
  return bytes;
}

// The installer made the slow way: the image with a section that says where the package is, the
// package after it, and the checksum of the whole file.
std::optional<std::string> InstallerOf(std::string_view stub, std::string_view package, std::string& error) {
  std::string_view name(kPackageSectionName);
  auto probe = pe::AddSection(stub, name, PackagePlace(0, 0), error);
  if (!probe) return std::nullopt;
  auto image = pe::AddSection(stub, name, PackagePlace(probe->size(), package.size()), error);
  if (!image) return std::nullopt;
  std::string file = *image + std::string(package);
  size_t checksumAt = formats::ReadU32(file, 0x3C).value() + 24 + 64;
  formats::Put32(file, checksumAt, pe::ComputeChecksum(file));
  return file;
}

// An installer written through the streaming writer: `early` as the package's first bytes, then
// `lateSize` bytes that `late` gives once the file has been read back.
bool WriteSplit(std::string_view stub, const std::vector<std::string>& early, uint64_t lateSize,
                const InstallerFileWriter::LatePieces& late, const fs::path& out, std::string& error,
                const InstallerFileWriter::ReadBack& readBack = {}, const fileio::WriteProgress& progress = {}) {
  fileio::AtomicFile file(out);
  InstallerFileWriter writer(file);
  if (!file.Open(error) || !writer.Begin(stub, "stub", error)) return false;
  for (const std::string& piece : early) EXPECT_TRUE(writer.Package().Append(piece));
  return writer.Finish(lateSize, readBack, late, error, progress) && file.Commit(true, error);
}

TEST(InstallerImage, StreamedWriteEqualsTheImageWithTheSection) {
  TempFolder folder;
  std::vector<std::string> stubs{testing::MinimalStub()};
  for (const char* build : {"build/windows", "build/windows64"}) {
    fs::path real = fs::path(ONESETUP_SOURCE_DIR) / build / "onesetup-stub.exe";
    if (fs::is_regular_file(real)) stubs.push_back(testing::ReadFile(real));
  }
  for (const std::string& stub : stubs) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{777}, size_t{300001}}) {
      std::string package = Package(size);
      std::string error;
      auto expected = InstallerOf(stub, package, error);
      ASSERT_TRUE(expected) << error;

      fs::path whole = folder / "whole.exe";
      std::string_view pieces[] = {package};
      ASSERT_TRUE(WriteInstallerInPieces(stub, "stub", pieces, whole, error)) << error;
      EXPECT_EQ(testing::ReadFile(whole), *expected) << size;

      // The last 5 bytes (an odd count, so the checksum's words straddle) given late; the file is
      // read back whole and in order before they come.
      size_t early = size >= 5 ? size - 5 : 0;
      fs::path split = folder / "split.exe";
      std::string readBack;
      uint64_t progressed = 0;
      auto late = [&](std::string&) { return std::make_optional(std::vector<std::string>{package.substr(early)}); };
      ASSERT_TRUE(WriteSplit(
          stub, {package.substr(0, early / 2), package.substr(early / 2, early - early / 2)}, size - early, late, split,
          error,
          [&](uint64_t offset, std::string_view bytes) {
            EXPECT_EQ(offset, readBack.size());
            readBack += bytes;
          },
          [&](uint64_t done) { progressed = done; }))
          << error;
      EXPECT_EQ(testing::ReadFile(split), *expected) << size;
      EXPECT_EQ(readBack.size(), expected->size() - (size - early));
      EXPECT_EQ(progressed, readBack.size());
    }
  }
}

TEST(InstallerImage, AFailureLeavesNoFile) {
  TempFolder folder;
  std::string stub = testing::MinimalStub();
  std::string package = Package(1000);
  std::string_view first[] = {package};
  std::string error;
  fs::path out = folder / "out.exe";
  EXPECT_FALSE(WriteSplit(
      stub, {package}, 3,
      [](std::string& e) -> std::optional<std::vector<std::string>> {
        e = "the late part failed";
        return std::nullopt;
      },
      out, error));
  EXPECT_EQ(error, "the late part failed");
  EXPECT_FALSE(WriteSplit(
      stub, {package}, 3, [](std::string&) { return std::make_optional(std::vector<std::string>{"toolong"}); }, out,
      error));
  EXPECT_NE(error.find("another size"), std::string::npos) << error;
  for (const auto& item : fs::directory_iterator(folder.path())) ADD_FAILURE() << "left behind: " << item.path();

  // A stub that already carries a package is refused before anything is written.
  ASSERT_TRUE(WriteInstallerInPieces(stub, "stub", first, out, error)) << error;
  std::string installer = testing::ReadFile(out);
  EXPECT_FALSE(WriteInstallerInPieces(installer, "setup.exe", first, folder / "again.exe", error));
  EXPECT_NE(error.find("already carries a package"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(folder / "again.exe"));
}

}  // namespace
}  // namespace onesetup
