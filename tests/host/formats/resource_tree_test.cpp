// The resource tree reader and writer: round trips and damaged sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formats/resource_tree.h"

namespace onesetup::formats {
namespace {

ResourceTree SampleTree() {
  ResourceTree tree;
  tree.resources = {
      {ResourceId::Number(kResourceManifest), ResourceId::Number(1), 0x0409, 0, "<assembly/>"},
      {ResourceId::Number(kResourceGroupIcon), ResourceId::Name(u"DEFAULT_ICON"), 0x0409, 0, std::string(20, 'g')},
      {ResourceId::Number(kResourceIcon), ResourceId::Number(1), 0x0409, 0, std::string(1001, 'i')},
      {ResourceId::Number(kResourceIcon), ResourceId::Number(2), 0x0409, 0, std::string("\0\1\2", 3)},
      {ResourceId::Name(u"数据"), ResourceId::Name(u"ONE"), 0x0804, 936, "odd"},
      {ResourceId::Name(u"数据"), ResourceId::Name(u"ONE"), 0x0409, 1252, ""},
      {ResourceId::Name(u"AB"), ResourceId::Number(7), 0, 0, "x"},
  };
  return tree;
}

// Resources in directory order, as the reader gives them.
std::vector<Resource> Sorted(std::vector<Resource> resources) {
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return ResourceIdBefore(a.type, b.type);
    if (!(a.name == b.name)) return ResourceIdBefore(a.name, b.name);
    return a.language < b.language;
  });
  return resources;
}

void ExpectSame(const std::vector<Resource>& got, const std::vector<Resource>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << i;
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].language, want[i].language) << i;
    EXPECT_EQ(got[i].codePage, want[i].codePage) << i;
    EXPECT_EQ(got[i].data, want[i].data) << i;
  }
}

TEST(ResourceTree, RoundTripAtAnyAddressInDirectoryOrder) {
  ResourceTree tree = SampleTree();
  for (uint32_t address : {0u, 0x1000u, 0x44000u}) {
    std::string section = WriteResourceTree(tree, address);
    std::string error;
    auto read = ReadResourceTree(section, address, error);
    ASSERT_TRUE(read) << error;
    ExpectSame(read->resources, Sorted(tree.resources));
    // Names come before numbers at every level; the same bytes come out again.
    EXPECT_EQ(read->resources.front().type, ResourceId::Name(u"AB"));
    EXPECT_EQ(WriteResourceTree(*read, address), section);
  }
}

TEST(ResourceTree, DataIsAlignedAndInsideTheSection) {
  std::string section = WriteResourceTree(SampleTree(), 0x2000);
  std::string error;
  // Read at another address, every data entry points outside.
  EXPECT_FALSE(ReadResourceTree(section, 0x3000, error));
  EXPECT_NE(error.find("outside the section"), std::string::npos) << error;
  EXPECT_EQ(section.size() % 8, 0u);
}

TEST(ResourceTree, EmptyTreeHasARootOnly) {
  std::string section = WriteResourceTree(ResourceTree{}, 0x1000);
  EXPECT_EQ(section.size(), 16u);
  std::string error;
  auto read = ReadResourceTree(section, 0x1000, error);
  ASSERT_TRUE(read) << error;
  EXPECT_TRUE(read->resources.empty());
}

void Put32(std::string& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
}

TEST(ResourceTree, DamagedSectionsAreRefusedWithOneLine) {
  ResourceTree one;
  one.resources = {{ResourceId::Number(kResourceManifest), ResourceId::Name(u"N"), 0, 0, "data"}};
  const std::string good = WriteResourceTree(one, 0);
  // Layout of `good`: root 0..24, type directory 24..48, name directory 48..72, data entry 72..88,
  // the name "N" at 88, the data at 96.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* error;
  } cases[] = {
      {"cut inside the root", [](std::string& b) { b.resize(10); }, "directory lies outside"},
      {"too many entries", [](std::string& b) { b[14] = '\x7F'; }, "directory lies outside"},
      {"a directory pointing back at the root", [](std::string& b) { Put32(b, 44, 0x80000000); }, "reached twice"},
      {"data where a directory belongs", [](std::string& b) { Put32(b, 16 + 4, 72); }, "not type, name and language"},
      {"a directory where data belongs", [](std::string& b) { Put32(b, 64 + 4, 0x80000000 | 24); },
       "not type, name and language"},
      {"a name past the end", [](std::string& b) { Put32(b, 40, 0x80000000 | 5000); }, "name lies outside"},
      {"data past the end", [](std::string& b) { Put32(b, 76, 1000); }, "data lies outside"},
      {"data entry past the end", [](std::string& b) { Put32(b, 68, 4000); }, "data entry lies outside"},
      {"an identifier above 16 bits", [](std::string& b) { Put32(b, 16, 0x10000); }, "out of range"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    std::string error;
    EXPECT_FALSE(ReadResourceTree(bytes, 0, error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

// One long type name and many language entries whose data entries overlap, one byte apart: every
// resource would carry its own copy of the name, so the memory grows with the square of the section.
TEST(ResourceTree, OneNameSharedByManyEntriesIsRefused) {
  const size_t nameLength = 4000, languages = 20000;
  const size_t typeDirectory = 24, nameDirectory = 48, name = 72 + 8 * languages;
  const size_t dataEntries = name + 2 + 2 * nameLength;
  std::string section(dataEntries + languages + 16, '\0');  // zero data entries: no data at address 0
  Put16(section, 12, 1);                                    // root: one named type
  Put32(section, 16, 0x80000000 | static_cast<uint32_t>(name));
  Put32(section, 20, 0x80000000 | typeDirectory);
  Put16(section, typeDirectory + 14, 1);  // one numbered name
  Put32(section, typeDirectory + 16, 1);
  Put32(section, typeDirectory + 20, 0x80000000 | nameDirectory);
  Put16(section, nameDirectory + 14, languages);
  for (size_t k = 0; k < languages; ++k) {
    Put32(section, nameDirectory + 16 + 8 * k, static_cast<uint32_t>(k));
    Put32(section, nameDirectory + 20 + 8 * k, static_cast<uint32_t>(dataEntries + k));
  }
  Put16(section, name, nameLength);
  for (size_t k = 0; k < nameLength; ++k) Put16(section, name + 2 + 2 * k, u'N');

  std::string error;
  EXPECT_FALSE(ReadResourceTree(section, 0, error));
  EXPECT_NE(error.find("names are shared too often"), std::string::npos) << error;

  // The same tree with a short name is an ordinary, if odd, section.
  Put16(section, name, 8);
  auto read = ReadResourceTree(section, 0, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->resources.size(), languages);
}

}  // namespace
}  // namespace onesetup::formats
