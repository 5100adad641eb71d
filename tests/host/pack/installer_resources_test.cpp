// The stub's resources changed for an installer: on both real stubs and a hand-made image, every
// other resource kept, the headers right, and the package section still added last.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/icon_group.h"
#include "formats/resource_tree.h"
#include "formats/version_resource.h"
#include "pack/installer_resources.h"
#include "pack/pe_image.h"
#include "pack_test_support.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using formats::ResourceId;

uint32_t Read32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}
uint16_t Read16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(Read32(std::string(b.substr(at, 2)) + std::string(2, '\0'), 0));
}

// The headers' view of an image: sections (name, address, sizes) and the fields we keep right.
struct Headers {
  struct Section {
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer, flags;
  };
  std::vector<Section> sections;
  uint32_t sizeOfImage, initialisedData, checksum, sectionAlignment;
};

Headers ReadHeaders(std::string_view image) {
  uint32_t pe = Read32(image, 0x3C);
  size_t file = pe + 4, optional = file + 20;
  Headers h;
  h.initialisedData = Read32(image, optional + 8);
  h.sectionAlignment = Read32(image, optional + 32);
  h.sizeOfImage = Read32(image, optional + 56);
  h.checksum = Read32(image, optional + 64);
  size_t table = optional + Read16(image, file + 16);
  for (size_t i = 0; i < Read16(image, file + 2); ++i) {
    size_t at = table + 40 * i;
    std::string name(image.substr(at, 8));
    name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
    h.sections.push_back({name, Read32(image, at + 8), Read32(image, at + 12), Read32(image, at + 16),
                          Read32(image, at + 20), Read32(image, at + 36)});
  }
  return h;
}

formats::ResourceTree TreeOf(std::string_view image) {
  std::string error;
  auto section = pe::FindResourceSection(image, error);
  if (!section) return {};
  auto tree = formats::ReadResourceTree(section->bytes, section->address, error);
  EXPECT_TRUE(tree) << error;
  return tree.value_or(formats::ResourceTree{});
}

// An ICO file of `count` 32-bit images of growing size, each filled with its own byte.
std::string IconFile(int count, int firstSize) {
  std::string directory, images;
  auto put16 = [](std::string& b, uint16_t v) { b += static_cast<char>(v), b += static_cast<char>(v >> 8); };
  auto put32 = [&](std::string& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v)), put16(b, static_cast<uint16_t>(v >> 16));
  };
  put16(directory, 0), put16(directory, 1), put16(directory, static_cast<uint16_t>(count));
  uint32_t offset = 6 + 16 * count;
  for (int i = 0; i < count; ++i) {
    int size = firstSize << i;
    std::string image;
    put32(image, 40), put32(image, size), put32(image, 2 * size), put16(image, 1), put16(image, 32);
    image.resize(40 + size * size * 4 + size * ((size + 31) / 32 * 4), static_cast<char>('a' + i));
    directory += static_cast<char>(size & 0xFF), directory += static_cast<char>(size & 0xFF);
    directory += '\0', directory += '\0';
    put16(directory, 1), put16(directory, 32), put32(directory, static_cast<uint32_t>(image.size())),
        put32(directory, offset);
    offset += static_cast<uint32_t>(image.size());
    images += image;
  }
  return directory + images;
}

std::string VersionBytes() {
  formats::VersionInfo info;
  info.fileVersion = info.productVersion = {1, 2, 3, 4};
  info.tables = {{formats::kLanguageChinesePrc, formats::kCodePage936, {{u"ProductName", u"演示"}}}};
  info.translations = {{formats::kLanguageChinesePrc, formats::kCodePage936}};
  std::string error;
  return *formats::WriteVersionResource(info, error);
}

void CheckChangedImage(const std::string& before, const std::string& after, const std::string& icon) {
  Headers h = ReadHeaders(after);
  EXPECT_EQ(h.checksum, pe::ComputeChecksum(after));
  uint32_t end = 0, initialised = 0;
  for (const auto& s : h.sections) {
    end = std::max(end, (s.virtualAddress + std::max(s.virtualSize, s.rawSize) + h.sectionAlignment - 1) /
                            h.sectionAlignment * h.sectionAlignment);
    if (s.flags & 0x40) initialised += s.rawSize;
    EXPECT_LE(uint64_t{s.rawPointer} + s.rawSize, after.size()) << s.name;
  }
  EXPECT_EQ(h.sizeOfImage, end);
  // Initialised data grows or shrinks with the raw size of what changed.
  Headers old = ReadHeaders(before);
  uint32_t oldInitialised = 0;
  for (const auto& s : old.sections)
    if (s.flags & 0x40) oldInitialised += s.rawSize;
  EXPECT_EQ(int64_t{h.initialisedData} - old.initialisedData, int64_t{initialised} - oldInitialised);

  // Every resource but the icons and the version is as it was.
  formats::ResourceTree was = TreeOf(before), now = TreeOf(after);
  auto edited = [](const formats::Resource& r) {
    return r.type == ResourceId::Number(formats::kResourceIcon) ||
           r.type == ResourceId::Number(formats::kResourceGroupIcon) ||
           r.type == ResourceId::Number(formats::kResourceVersion);
  };
  size_t kept = 0;
  for (const formats::Resource& r : was.resources) {
    if (edited(r)) continue;
    ++kept;
    bool found = false;
    for (const formats::Resource& n : now.resources)
      found = found || (n.type == r.type && n.name == r.name && n.language == r.language && n.data == r.data);
    EXPECT_TRUE(found);
  }
  size_t groups = 0;
  for (const formats::Resource& r : was.resources) groups += r.type == ResourceId::Number(formats::kResourceGroupIcon);

  // The first group lists the ICO's images, stored byte for byte.
  auto groupsNow = now.OfType(formats::kResourceGroupIcon);
  ASSERT_EQ(groupsNow.size(), std::max<size_t>(groups, 1));
  auto entries = formats::ReadIconGroup(groupsNow.front()->data);
  ASSERT_TRUE(entries);
  size_t count = static_cast<unsigned char>(icon[4]);
  ASSERT_EQ(entries->size(), count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t size = Read32(icon, 6 + 16 * i + 8), offset = Read32(icon, 6 + 16 * i + 12);
    bool found = false;
    for (const formats::Resource* image : now.OfType(formats::kResourceIcon))
      found = found ||
              (image->name == ResourceId::Number((*entries)[i].iconId) && image->data == icon.substr(offset, size));
    EXPECT_TRUE(found) << i;
  }
  auto versions = now.OfType(formats::kResourceVersion);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions.front()->data, VersionBytes());
  EXPECT_EQ(now.resources.size(), kept + count + 2);

  // The package section still goes in last.
  std::string error;
  auto withPackage = pe::AddSection(after, ".onepkg", "package bytes", error);
  ASSERT_TRUE(withPackage) << error;
  EXPECT_EQ(ReadHeaders(*withPackage).sections.back().name, ".onepkg");
  auto package = pe::FindSection(*withPackage, ".onepkg", error);
  ASSERT_TRUE(package) << error;
  EXPECT_EQ(package->payload, "package bytes");
}

TEST(InstallerResources, IconAndVersionOnEveryStub) {
  struct Stub {
    const char* name;
    std::string bytes;
  };
  std::vector<Stub> stubs{{"hand-made", testing::MinimalStub()}};
  for (const char* folder : {"windows", "windows64"}) {
    fs::path path = fs::path(ONESETUP_SOURCE_DIR) / "build" / folder / "onesetup-stub.exe";
    if (fs::is_regular_file(path)) {
      stubs.push_back({folder, testing::ReadFile(path)});
    } else {
      std::printf("SKIPPED for %s: %s is not built\n", folder, path.c_str());
    }
  }
  // A small icon fits the stub's resource section; a large one needs a section of its own.
  for (const Stub& stub : stubs) {
    for (auto [count, firstSize] : {std::pair{2, 16}, std::pair{3, 64}}) {
      SCOPED_TRACE(std::string(stub.name) + ", " + std::to_string(count) + " images");
      ResourceChanges changes{IconFile(count, firstSize), VersionBytes()};
      std::string error;
      auto changed = ApplyResourceChanges(stub.bytes, changes, error);
      ASSERT_TRUE(changed) << error;
      CheckChangedImage(stub.bytes, *changed, changes.iconFile);
      size_t added = ReadHeaders(*changed).sections.size() - ReadHeaders(stub.bytes).sections.size();
      if (std::string(stub.name) != "hand-made") {
        EXPECT_EQ(added, count == 2 ? 0u : 1u);
      }
    }
  }
}

TEST(InstallerResources, NothingToChangeKeepsTheStubAsItIs) {
  std::string stub = testing::MinimalStub();
  std::string error;
  auto same = ApplyResourceChanges(stub, ResourceChanges{}, error);
  ASSERT_TRUE(same) << error;
  EXPECT_EQ(*same, stub);
}

TEST(InstallerResources, ChangingTwiceGivesTheSameImage) {
  // The second change starts from the first one's section (last in the file): rewritten in place.
  std::string error;
  ResourceChanges changes{IconFile(3, 64), VersionBytes()};
  auto once = ApplyResourceChanges(testing::MinimalStub(), changes, error);
  ASSERT_TRUE(once) << error;
  auto twice = ApplyResourceChanges(*once, changes, error);
  ASSERT_TRUE(twice) << error;
  EXPECT_EQ(*twice, *once);
}

}  // namespace
}  // namespace onesetup
