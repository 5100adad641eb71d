// The stub's resources changed for an installer: on both real stubs and a hand-made image, every
// other resource kept, the headers right, and the package section still added last.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "formats/byte_writer.h"
#include "formats/icon_group.h"
#include "formats/resource_tree.h"
#include "formats/version_resource.h"
#include "pack/installer_resources.h"
#include "pack/pe_image.h"
#include "pack/pe_resources.h"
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
  uint32_t resourceDirectory, relocationDirectory;  // addresses from the data directories
};

Headers ReadHeaders(std::string_view image) {
  uint32_t pe = Read32(image, 0x3C);
  size_t file = pe + 4, optional = file + 20;
  Headers h;
  h.initialisedData = Read32(image, optional + 8);
  h.sectionAlignment = Read32(image, optional + 32);
  h.sizeOfImage = Read32(image, optional + 56);
  h.checksum = Read32(image, optional + 64);
  size_t directories = optional + (Read16(image, optional) == 0x20B ? 112 : 96);  // PE32+ or PE32
  h.resourceDirectory = Read32(image, directories + 8 * 2);
  h.relocationDirectory = Read32(image, directories + 8 * 5);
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
  // One section of that name, and the resource directory at its start: readers that go by the
  // name and readers that go by the directory see the same resources.
  size_t named = 0;
  for (const auto& s : h.sections) {
    if (s.name != ".rsrc") continue;
    ++named;
    EXPECT_EQ(h.resourceDirectory, s.virtualAddress);
  }
  EXPECT_EQ(named, 1u);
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
  // A small icon fits the stub's resource section; a large one grows it, and the relocations after
  // it move.
  for (const Stub& stub : stubs) {
    for (auto [count, firstSize] : {std::pair{2, 16}, std::pair{3, 64}}) {
      SCOPED_TRACE(std::string(stub.name) + ", " + std::to_string(count) + " images");
      ResourceChanges changes{testing::IconFile(count, firstSize), VersionBytes()};
      std::string error;
      auto changed = ApplyResourceChanges(stub.bytes, changes, error);
      ASSERT_TRUE(changed) << error;
      CheckChangedImage(stub.bytes, *changed, changes.iconFile);
      if (std::string(stub.name) != "hand-made") {
        EXPECT_EQ(ReadHeaders(*changed).sections.size(), ReadHeaders(stub.bytes).sections.size());
        std::string error;
        auto before = pe::FindSection(stub.bytes, ".reloc", error), after = pe::FindSection(*changed, ".reloc", error);
        ASSERT_TRUE(before && after) << error;
        EXPECT_EQ(after->payload, before->payload);
      }
    }
  }
}

// One base relocation block: the page at 0x1000, one 32-bit address at its offset 0x10, padding.
std::string RelocationBlock() { return std::string("\x00\x10\x00\x00\x0C\x00\x00\x00\x10\x30\x00\x00", 12); }

// The hand-made stub with a small resource section and a section after it, in memory and in the
// file: the relocations, named by their directory entry, or else data that nothing says can move.
std::string StubWithSectionAfterResources(bool relocations) {
  std::string error;
  auto resources = ApplyResourceChanges(testing::MinimalStub(), {testing::IconFile(1, 16), std::nullopt}, error);
  EXPECT_TRUE(resources) << error;
  auto image = pe::AddSection(resources.value_or(""), ".reloc", RelocationBlock(), error);
  EXPECT_TRUE(image) << error;
  if (!image) return {};
  if (relocations) {
    size_t optional = Read32(*image, 0x3C) + 4 + 20;
    formats::Put32(*image, optional + 96 + 8 * 5, ReadHeaders(*image).sections.back().virtualAddress);
    formats::Put32(*image, optional + 96 + 8 * 5 + 4, static_cast<uint32_t>(RelocationBlock().size()));
  }
  return *image;
}

TEST(InstallerResources, ResourcesThatDoNotFitGrowTheSectionOrReplaceIt) {
  ResourceChanges changes{testing::IconFile(3, 64), VersionBytes()};
  std::string error;
  {
    SCOPED_TRACE("relocations after the resources: they move behind the grown section");
    std::string stub = StubWithSectionAfterResources(true);
    auto changed = ApplyResourceChanges(stub, changes, error);
    ASSERT_TRUE(changed) << error;
    CheckChangedImage(stub, *changed, changes.iconFile);
    Headers h = ReadHeaders(*changed);
    ASSERT_EQ(h.sections.size(), 3u);
    const auto &resources = h.sections[1], &relocations = h.sections[2];
    EXPECT_EQ(resources.name, ".rsrc");
    EXPECT_EQ(relocations.name, ".reloc");
    EXPECT_EQ(relocations.virtualAddress, (resources.virtualAddress + resources.virtualSize + h.sectionAlignment - 1) /
                                              h.sectionAlignment * h.sectionAlignment);
    EXPECT_EQ(relocations.rawPointer, resources.rawPointer + resources.rawSize);
    EXPECT_EQ(uint64_t{relocations.rawPointer} + relocations.rawSize, changed->size());
    EXPECT_EQ(h.relocationDirectory, relocations.virtualAddress);
    auto moved = pe::FindSection(*changed, ".reloc", error);
    ASSERT_TRUE(moved) << error;
    EXPECT_EQ(moved->payload, RelocationBlock());
  }
  {
    SCOPED_TRACE("data after the resources: a new section, the old one emptied and renamed");
    std::string stub = StubWithSectionAfterResources(false);
    auto changed = ApplyResourceChanges(stub, changes, error);
    ASSERT_TRUE(changed) << error;
    CheckChangedImage(stub, *changed, changes.iconFile);
    Headers h = ReadHeaders(*changed), old = ReadHeaders(stub);
    ASSERT_EQ(h.sections.size(), 4u);
    EXPECT_EQ(h.sections[1].name, ".unused");
    EXPECT_EQ(changed->substr(h.sections[1].rawPointer, h.sections[1].rawSize),
              std::string(h.sections[1].rawSize, '\0'));
    EXPECT_EQ(h.sections[2].virtualAddress, old.sections[2].virtualAddress);
    EXPECT_EQ(changed->substr(h.sections[2].rawPointer, 12), RelocationBlock());
    EXPECT_EQ(h.sections[3].name, ".rsrc");
  }
}

// A version of python3 that has the pefile module (Debian's python3-pefile), or empty.
std::string PythonWithPefile() {
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (testing::RunShell(std::string(python) + " -c 'import pefile'").exitCode == 0) return python;
  return {};
}

// Reads an executable by its data directories, as the loader does.
constexpr std::string_view kPefileReport = R"(import sys, pefile
pe = pefile.PE(sys.argv[1])
name = lambda s: s.Name.rstrip(b'\0').decode()
directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
resources, relocations = directories[2], directories[5]
holder = pe.get_section_by_rva(resources.VirtualAddress)
print('sections named .rsrc:', sum(name(s) == '.rsrc' for s in pe.sections))
print('resource directory:', name(holder), 'at its start' if holder.VirtualAddress == resources.VirtualAddress else 'inside')
print('relocation directory:', name(pe.get_section_by_rva(relocations.VirtualAddress)))
print('relocations:', sum(len(block.entries) for block in pe.DIRECTORY_ENTRY_BASERELOC))
info = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, 'VS_FIXEDFILEINFO') else None
print('file version:', '%d.%d.%d.%d' % (info.FileVersionMS >> 16, info.FileVersionMS & 0xFFFF,
      info.FileVersionLS >> 16, info.FileVersionLS & 0xFFFF) if info else 'none')
print('checksum:', 'right' if pe.verify_checksum() else 'wrong')
)";

std::string Line(const std::string& report, std::string_view key) {
  size_t at = report.find(std::string(key) + ": ");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 2;
  return report.substr(at, report.find('\n', at) - at);
}

// A reader that goes by section name (7-Zip) and one that goes by the data directory (pefile) see
// the installer's icon and version in the one resource section, and the relocations intact, on
// the real stubs with an icon too large for their resource section.
TEST(InstallerResources, ReadersByNameAndByDirectorySeeTheSameResources) {
  std::string sevenZip = testing::HaveProgram("7zz") ? "7zz" : testing::HaveProgram("7z") ? "7z" : "";
  std::string python = PythonWithPefile();
  if (sevenZip.empty() || python.empty())
    GTEST_SKIP() << "7-Zip or python3's pefile is missing (scripts/setup installs them)";
  testing::TempFolder folder;
  testing::WriteFile(folder / "report.py", kPefileReport);
  int checked = 0;
  for (const char* preset : {"windows", "windows64"}) {
    fs::path stubPath = testing::BuiltStub(preset);
    if (!fs::is_regular_file(stubPath)) continue;
    SCOPED_TRACE(preset);
    std::string stub = testing::ReadFile(stubPath), error;
    ResourceChanges changes{testing::IconFile(3, 64), VersionBytes()};
    auto changed = ApplyResourceChanges(stub, changes, error);
    ASSERT_TRUE(changed) << error;
    auto installer = pe::AddSection(*changed, ".onepkg", "package bytes", error);
    ASSERT_TRUE(installer) << error;
    fs::path file = folder / (std::string(preset) + "-setup.exe");
    testing::WriteFile(file, *installer);

    auto listing = testing::RunShell(sevenZip + " l -slt " + testing::Quote(file.string()));
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    size_t icons = 0, versions = 0;
    std::regex path(R"(\nPath = \.rsrc/[^\n]*/(ICON/[^\n]*|version\.txt)\n)");
    for (std::sregex_iterator it(listing.out.begin(), listing.out.end(), path), end; it != end; ++it)
      ++((*it)[1].str().starts_with("ICON/") ? icons : versions);
    EXPECT_EQ(icons, 3u) << listing.out;
    EXPECT_EQ(versions, 1u) << listing.out;

    std::string command = python + " " + testing::Quote((folder / "report.py").string()) + " ";
    auto report = testing::RunShell(command + testing::Quote(file.string()));
    auto stubReport = testing::RunShell(command + testing::Quote(stubPath.string()));
    ASSERT_EQ(report.exitCode, 0) << report.err;
    EXPECT_EQ(Line(report.out, "sections named .rsrc"), "1");
    EXPECT_EQ(Line(report.out, "resource directory"), ".rsrc at its start");
    EXPECT_EQ(Line(report.out, "relocation directory"), ".reloc");
    EXPECT_EQ(Line(report.out, "relocations"), Line(stubReport.out, "relocations"));
    EXPECT_EQ(Line(report.out, "file version"), "1.2.3.4");
    EXPECT_EQ(Line(report.out, "checksum"), "right");
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no stub built";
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
  ResourceChanges changes{testing::IconFile(3, 64), VersionBytes()};
  auto once = ApplyResourceChanges(testing::MinimalStub(), changes, error);
  ASSERT_TRUE(once) << error;
  auto twice = ApplyResourceChanges(*once, changes, error);
  ASSERT_TRUE(twice) << error;
  EXPECT_EQ(*twice, *once);
}

}  // namespace
}  // namespace onesetup
