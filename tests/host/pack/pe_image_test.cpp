// Adding the package section: the headers it fixes, the images it refuses, pieces give the same
// image as one payload, the checksum is the loader's, and the real stubs with a section added are
// still executables that objdump reads. New resources for damaged stubs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <vector>

#include "core/package_format.h"
#include "formats/byte_reader.h"
#include "formats/byte_writer.h"
#include "pack/pe_image.h"
#include "pack/pe_resources.h"
#include "pack_test_support.h"

namespace onesetup::pe {
namespace {

namespace fs = std::filesystem;
using onesetup::testing::TempFolder;

constexpr std::string_view kName(kPackageSectionName);

using formats::Put16;
using formats::Put32;

uint32_t Get32(std::string_view image, size_t at) { return formats::ReadU32(image, at).value(); }

// Offsets in the minimal stub: the optional header, and its one section header after it.
constexpr size_t kOptionalHeader = 0x58;
constexpr size_t kFirstSection = kOptionalHeader + 0xE0;

uint32_t StoredChecksum(std::string_view image) {
  size_t pe = Get32(image, 0x3C);
  return Get32(image, pe + 4 + 20 + 64);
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

TEST(PeImage, AddedSectionIsFoundAgainWithHeadersFixed) {
  std::string error;
  std::string payload = "package bytes \0 with zero", image = onesetup::testing::MinimalStub();
  auto out = AddSection(image, ".onepkg", payload, error);
  ASSERT_TRUE(out) << error;
  // The original bytes stay where they were, apart from the patched header fields.
  EXPECT_EQ(out->substr(0x200, 0x200), image.substr(0x200, 0x200));
  EXPECT_EQ(static_cast<unsigned char>((*out)[0x46]), 2);            // section count
  EXPECT_EQ(Get32(*out, 0x58 + 56), 0x3000u);                        // image size grew by one page
  EXPECT_EQ(Get32(*out, 0x58 + 8), Get32(image, 0x58 + 8) + 0x200);  // initialised data grew by the section
  EXPECT_EQ(out->size() % 0x200, 0u);
  // The new section's data follows the image's at once, with nothing between them that the
  // section-by-section Authenticode hash would leave out; its address is the next page.
  size_t added = 0x58 + 0xE0 + 40;
  EXPECT_EQ(Get32(*out, added + 20), 0x400u);  // raw pointer: the image ended at 0x400
  EXPECT_EQ(Get32(*out, added + 12), 0x2000u);
  EXPECT_EQ(out->substr(0x400, payload.size()), payload);
  EXPECT_EQ(out->size(), 0x600u);
  EXPECT_EQ(Get32(*out, 0x58 + 64), ComputeChecksum(*out));
  auto found = FindSection(*out, ".onepkg", error);
  ASSERT_TRUE(found) << error;
  EXPECT_EQ(found->payload, payload);
  EXPECT_TRUE(FindSection(*out, ".text", error));
  EXPECT_FALSE(FindSection(image, ".onepkg", error));
}

TEST(PeImage, RefusesWhatIsNotAnExtensibleImage) {
  std::string image = onesetup::testing::MinimalStub();
  std::string noRoom = image;  // headers end right after the one section header
  Put32(noRoom, kOptionalHeader + 60, kFirstSection + 40);
  std::string trailing = image + "overlay";
  std::string notPe = image;
  notPe[0x40] = 'X';
  std::string wrongMachine = image;
  Put16(wrongMachine, 0x44, 0x1C0);
  std::string sectionPastEnd = image;
  Put32(sectionPastEnd, 0x58 + 0xE0 + 16, 0x10000);
  std::string hugeAlignment = image;  // a damaged header must not ask for 256 MB of padding
  Put32(hugeAlignment, 0x58 + 32, 0x10000000);
  std::string oddAlignment = image;
  Put32(oddAlignment, 0x58 + 36, 0x300);
  std::string signedImage = image;
  Put32(signedImage, 0x58 + 96 + 8 * 4 + 4, 0x100);
  std::string sectionOverHeaders = image;  // writing its bytes would overwrite the headers
  Put32(sectionOverHeaders, kFirstSection + 20, 0x100);
  std::string directoriesOverTable = image;  // the 17th directory would be the first section header
  Put32(directoriesOverTable, kOptionalHeader + 92, 17);
  // Bytes in no section, which Authenticode's hash leaves out: between the headers and the first
  // section, or after a last section that ends off the file alignment (the new one's data would
  // start on it).
  std::string holeAfterHeaders = image.substr(0, 0x200) + std::string(0x200, '\0') + image.substr(0x200);
  Put32(holeAfterHeaders, kFirstSection + 20, 0x400);
  std::string endOffAlignment = image.substr(0, 0x3FF);
  Put32(endOffAlignment, kFirstSection + 16, 0x1FF);
  struct {
    const char* name;
    std::string_view image;
    const char* error;
  } cases[] = {
      {"empty", "", "not a Windows executable"},
      {"no PE header", notPe, "no PE header"},
      {"ARM machine", wrongMachine, "not an x86 or x64"},
      {"no room", noRoom, "no room"},
      {"overlay", trailing, "after its last section"},
      {"section past end", sectionPastEnd, "past the end"},
      {"section over the headers", sectionOverHeaders, "section over the headers"},
      {"data directories over the section table", directoriesOverTable, "directories over the section table"},
      {"signed", signedImage, "signed"},
      {"bytes between the headers and the first section", holeAfterHeaders,
       "sections do not follow on each other (512 bytes between the headers and .text at 0x200)"},
      {"last section off the file alignment", endOffAlignment, "does not end on its file alignment"},
      {"section alignment of 256 MB", hugeAlignment, "headers out of range"},
      {"file alignment not a power of two", oddAlignment, "headers out of range"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(AddSection(c.image, ".onepkg", "x", error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

// New resources for hand-damaged stubs: refused where writing them would overwrite the headers or
// a section header; where no section holds bytes, they go after the headers in memory, not over
// them at address 0.
TEST(PeResources, DamagedStubsAreRefusedOrGetTheirResourcesAfterTheHeaders) {
  std::string image = onesetup::testing::MinimalStub();
  std::string resources(300, 'R');
  auto writer = [&](uint32_t) { return resources; };
  struct {
    const char* name;
    size_t at;  // the field changed, to `value`
    uint32_t value;
    uint32_t sizeOfHeaders;
    std::string error;
  } refused[] = {
      {"section bytes inside the declared headers", kFirstSection + 20, 0x100, 0x200, "section over the headers"},
      {"section bytes inside the section table, headers of no declared size", kFirstSection + 20, kFirstSection + 8, 0,
       "section over the headers"},
      {"17 data directories, the last one over the section table", kOptionalHeader + 92, 17, 0x200,
       "directories over the section table"},
  };
  for (const auto& c : refused) {
    std::string damaged = image, error;
    Put32(damaged, c.at, c.value);
    Put32(damaged, kOptionalHeader + 60, c.sizeOfHeaders);
    EXPECT_FALSE(ReplaceResourceSection(damaged, writer, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }

  std::string empty = image.substr(0, 0x200);  // the one section holds nothing, at address 0
  for (size_t field : {8, 12, 16, 20}) Put32(empty, kFirstSection + field, 0);
  std::string error;
  auto changed = ReplaceResourceSection(empty, writer, error);
  ASSERT_TRUE(changed) << error;
  auto found = FindResourceSection(*changed, error);
  ASSERT_TRUE(found) << error;
  EXPECT_EQ(found->address, 0x1000u) << "the headers' end, section-aligned";
  EXPECT_EQ(found->bytes.substr(0, resources.size()), resources);
}

TEST(PeImage, ChecksumMatchesTheLoadersAlgorithmOnAKnownImage) {
  // Words summed with end-around carry, checksum field skipped, plus the length.
  std::string image = onesetup::testing::MinimalStub();
  Put32(image, 0x58 + 64, 0xFFFFFFFF);
  uint64_t sum = 0;
  for (size_t at = 0; at < image.size(); at += 2) {
    if (at == 0x58 + 64 || at == 0x58 + 66) continue;
    sum += static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  EXPECT_EQ(ComputeChecksum(image), static_cast<uint32_t>(sum + image.size()));
}

// The sum fed in pieces equals the one-shot checksum of the same bytes, wherever the pieces split
// a word and wherever runs of zeros, empty or not, come between them.
TEST(PeImage, ChecksumInPiecesEqualsTheOneShotChecksum) {
  struct Step {
    bool zeros;
    size_t count;
  };
  constexpr Step kAdd1{false, 1}, kAdd2{false, 2}, kAdd3{false, 3}, kAdd4{false, 4}, kNone{true, 0}, kZero1{true, 1},
      kZero2{true, 2}, kZero3{true, 3};
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"no zeros after an odd piece", {kAdd3, kNone, kAdd4}},
      {"no zeros twice after one byte", {kAdd1, kNone, kNone, kAdd1}},
      {"no zeros after an even piece", {kAdd2, kNone, kAdd3}},
      {"no zeros first and last", {kNone, kAdd3, kNone}},
      {"one zero completes the word", {kAdd3, kZero1, kAdd3}},
      {"two zeros after an odd piece", {kAdd3, kZero2, kAdd2}},
      {"three zeros leave a byte pending", {kAdd1, kZero3, kAdd3, kZero1}},
      {"zeros first", {kZero1, kAdd3, kZero3}},
      {"single bytes", {kAdd1, kAdd1, kAdd1, kNone, kAdd1, kAdd1}},
      {"empty pieces", {{false, 0}, kAdd3, {false, 0}, kAdd1}},
  };
  for (const Case& c : cases) {
    std::string whole;
    ChecksumSum sum;
    for (const Step& step : c.steps) {
      // Added bytes are never zero and differ from each other: a byte dropped or summed in the
      // wrong half of its word changes the sum.
      std::string piece(step.count, '\0');
      for (size_t k = 0; k < step.count && !step.zeros; ++k) piece[k] = static_cast<char>(0xA1 + whole.size() + k);
      whole += piece;
      if (step.zeros)
        sum.AddZeros(step.count);
      else
        sum.Add(piece);
    }
    EXPECT_EQ(sum.Finish(), ComputeChecksum(whole)) << c.name;
  }
}

}  // namespace
}  // namespace onesetup::pe
