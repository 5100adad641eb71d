// Icon groups: the group's bytes, and making new images the executable's first icon.
#include <gtest/gtest.h>

#include "formats/icon_group.h"

namespace onesetup::formats {
namespace {

const Resource* Find(const ResourceTree& tree, uint16_t type, const ResourceId& name) {
  for (const Resource& r : tree.resources)
    if (r.type == ResourceId::Number(type) && r.name == name) return &r;
  return nullptr;
}

TEST(IconGroup, ReplacesTheFirstGroupAndOnlyTheImagesItAloneUsed) {
  IconImage old[] = {{16, 16, 0, 1, 32, "old-1"}, {32, 32, 0, 1, 32, "shared"}};
  IconImage other[] = {{32, 32, 0, 1, 32, "shared"}, {48, 48, 0, 1, 32, "other-3"}};
  uint16_t oldIds[] = {1, 2}, otherIds[] = {2, 3};
  ResourceTree tree;
  tree.resources = {
      {ResourceId::Number(kResourceIcon), ResourceId::Number(1), 0x409, 0, "old-1"},
      {ResourceId::Number(kResourceIcon), ResourceId::Number(2), 0x409, 0, "shared"},
      {ResourceId::Number(kResourceIcon), ResourceId::Number(3), 0x409, 0, "other-3"},
      {ResourceId::Number(kResourceGroupIcon), ResourceId::Number(5), 0x409, 0, WriteIconGroup(other, otherIds)},
      {ResourceId::Number(kResourceGroupIcon), ResourceId::Name(u"DEFAULT_ICON"), 0x409, 0,
       WriteIconGroup(old, oldIds)},
      {ResourceId::Number(kResourceManifest), ResourceId::Number(1), 0x409, 0, "<assembly/>"},
  };
  IconImage fresh[] = {{0, 0, 0, 1, 32, "png-256"}, {48, 48, 0, 1, 32, "new-48"}, {16, 16, 16, 1, 4, "new-16"}};
  std::string error;
  ASSERT_TRUE(ReplaceFirstIcon(tree, fresh, error)) << error;

  // The named group comes first in the directory: it is the one replaced, under its own name.
  const Resource* group = Find(tree, kResourceGroupIcon, ResourceId::Name(u"DEFAULT_ICON"));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->language, 0x409);
  auto entries = ReadIconGroup(group->data);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  // Number 1 is free again; 2 and 3 still belong to the other group.
  uint16_t wantIds[] = {1, 4, 5};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*entries)[i].iconId, wantIds[i]);
    EXPECT_EQ((*entries)[i].width, fresh[i].width);
    EXPECT_EQ((*entries)[i].bitCount, fresh[i].bitCount);
    EXPECT_EQ((*entries)[i].size, fresh[i].bytes.size());
    const Resource* image = Find(tree, kResourceIcon, ResourceId::Number(wantIds[i]));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data, fresh[i].bytes);
  }
  EXPECT_EQ((*entries)[2].colourCount, 16);
  EXPECT_EQ(Find(tree, kResourceIcon, ResourceId::Number(2))->data, "shared");
  EXPECT_EQ(Find(tree, kResourceIcon, ResourceId::Number(3))->data, "other-3");
  EXPECT_TRUE(Find(tree, kResourceGroupIcon, ResourceId::Number(5)));
  EXPECT_TRUE(Find(tree, kResourceManifest, ResourceId::Number(1)));
  EXPECT_EQ(tree.resources.size(), 8u);
}

TEST(IconGroup, AddsAGroupWhereThereIsNone) {
  ResourceTree tree;
  IconImage image[] = {{32, 32, 0, 1, 32, "img"}};
  std::string error;
  ASSERT_TRUE(ReplaceFirstIcon(tree, image, error)) << error;
  const Resource* group = Find(tree, kResourceGroupIcon, ResourceId::Number(1));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->data.size(), 6u + 14u);
}

TEST(IconGroup, DamagedGroupsAreRefused) {
  IconImage image[] = {{32, 32, 0, 1, 32, "img"}};
  uint16_t ids[] = {1};
  std::string good = WriteIconGroup(image, ids);
  EXPECT_TRUE(ReadIconGroup(good));
  EXPECT_FALSE(ReadIconGroup(good.substr(0, good.size() - 1)));
  std::string cursor = good;
  cursor[2] = 2;
  EXPECT_FALSE(ReadIconGroup(cursor));
}

}  // namespace
}  // namespace onesetup::formats
