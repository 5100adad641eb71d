// Adding the package section: pieces give the same image as one payload, the checksum is the
// loader's, and the real stubs with a section added are still executables that objdump reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/package_format.h"
#include "pack/pe_image.h"
#include "pack_test_support.h"

namespace onesetup::pe {
namespace {

namespace fs = std::filesystem;
using onesetup::testing::TempFolder;

constexpr std::string_view kName(kPackageSectionName);

uint32_t StoredChecksum(std::string_view image) {
  size_t pe = static_cast<unsigned char>(image[0x3C]) | static_cast<unsigned char>(image[0x3D]) << 8;
  size_t at = pe + 4 + 20 + 64;
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(image[at + k]);
  return v;
}

std::string Payload(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 7));
  return bytes;
}

TEST(PeImage, PiecesGiveTheSameImageAsOnePayload) {
  std::string stub = onesetup::testing::MinimalStub();
  for (size_t size : {size_t{0}, size_t{1}, size_t{511}, size_t{512}, size_t{70001}}) {
    std::string payload = Payload(size);
    std::string error;
    auto whole = AddSection(stub, kName, payload, error);
    ASSERT_TRUE(whole) << error;
    // Odd split points put the words of the checksum across pieces.
    std::string_view view(payload);
    size_t a = std::min<size_t>(3, size), b = std::min<size_t>(size / 2 | 1, size);
    if (b < a) b = a;
    std::string_view pieces[] = {view.substr(0, a), view.substr(a, b - a), std::string_view(), view.substr(b)};
    auto addition = AddSectionInPieces(stub, kName, pieces, error);
    ASSERT_TRUE(addition) << error;
    std::string assembled = addition->head + payload + std::string(addition->tailPadding, '\0');
    EXPECT_EQ(assembled, *whole) << size;
    EXPECT_EQ(StoredChecksum(*whole), ComputeChecksum(*whole)) << size;
    auto section = FindSection(*whole, kName, error);
    ASSERT_TRUE(section) << error;
    EXPECT_EQ(section->payload, payload);
  }
}

TEST(PeImage, RefusesWhatIsNotABareStub) {
  std::string error;
  EXPECT_FALSE(AddSection("not a program", kName, "x", error));
  EXPECT_NE(error.find("no MZ header"), std::string::npos);
  std::string stub = onesetup::testing::MinimalStub();
  EXPECT_FALSE(AddSection(stub + "trailing", kName, "x", error));
  EXPECT_NE(error.find("data after its last section"), std::string::npos) << error;
  EXPECT_FALSE(AddSection(stub, "", "x", error));
  EXPECT_FALSE(AddSection(stub, "toolongname", "x", error));
}

// objdump for the stub's machine, or empty.
std::string ObjdumpFor(const std::string& stubPath) {
  for (const char* tool : {"i686-w64-mingw32-objdump", "x86_64-w64-mingw32-objdump"}) {
    auto run = onesetup::testing::RunShell(std::string(tool) + " -f " + onesetup::testing::Quote(stubPath));
    if (run.exitCode == 0) return tool;
  }
  return {};
}

TEST(PeImage, RealStubsStayExecutablesThatObjdumpReads) {
  int checked = 0;
  for (const char* build : {"build/windows", "build/windows64"}) {
    fs::path stubPath = fs::path(ONESETUP_SOURCE_DIR) / build / "onesetup-stub.exe";
    if (!fs::is_regular_file(stubPath)) continue;
    std::string objdump = ObjdumpFor(stubPath.string());
    if (objdump.empty()) continue;
    std::string stub = onesetup::testing::ReadFile(stubPath);
    std::string payload = Payload(123457);
    std::string error;
    auto image = AddSection(stub, kName, payload, error);
    ASSERT_TRUE(image) << stubPath << ": " << error;
    EXPECT_EQ(StoredChecksum(*image), ComputeChecksum(*image));
    TempFolder folder;
    fs::path written = folder / "with-section.exe";
    onesetup::testing::WriteFile(written, *image);
    auto headers = onesetup::testing::RunShell(objdump + " -h " + onesetup::testing::Quote(written.string()));
    ASSERT_EQ(headers.exitCode, 0) << headers.err;
    // ".onepkg" with the payload's size plus the tag and length, read-only data.
    std::smatch match;
    std::regex line(R"(\.onepkg\s+([0-9a-f]+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+))");
    ASSERT_TRUE(std::regex_search(headers.out, match, line)) << headers.out;
    EXPECT_EQ(std::stoul(match[1].str(), nullptr, 16), payload.size()) << headers.out;
    EXPECT_NE(headers.out.find("CONTENTS, ALLOC, LOAD, READONLY, DATA"), std::string::npos) << headers.out;
    auto all = onesetup::testing::RunShell(objdump + " -p " + onesetup::testing::Quote(written.string()));
    EXPECT_EQ(all.exitCode, 0) << all.err;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no stub built, or no MinGW objdump";
}

}  // namespace
}  // namespace onesetup::pe
