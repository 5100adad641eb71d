/*
 * Writes and parses the icon group resource (a 6-byte header, then one 14-byte entry per image)
 * and uses both to swap the executable's icon in a ResourceTree. ReplaceFirstIcon picks the group
 * that sorts first and reads every group to split icon numbers into those the chosen name lists
 * and those other groups list. It then removes that group and the icons only it used, and adds the
 * images under free numbers with a fresh group from WriteIconGroup.
 */
#include "formats/icon_group.h"

#include <algorithm>
#include <set>

#include "formats/byte_reader.h"
#include "formats/byte_writer.h"

namespace onesetup::formats {
namespace {

constexpr size_t kGroupHeaderSize = 6;
// Width, height, colour count, a zero byte, planes, bit count, a 32-bit image size and a 16-bit
// icon number.
constexpr size_t kGroupEntrySize = 14;

}  // namespace

std::string WriteIconGroup(std::span<const IconImage> images, std::span<const uint16_t> iconIds) {
  std::string out;
  Append16(out, 0);  // reserved
  Append16(out, 1);  // icons, not cursors
  Append16(out, static_cast<uint16_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    out.push_back(static_cast<char>(image.width));
    out.push_back(static_cast<char>(image.height));
    out.push_back(static_cast<char>(image.colourCount));
    out.push_back('\0');
    Append16(out, image.planes);
    Append16(out, image.bitCount);
    Append32(out, static_cast<uint32_t>(image.bytes.size()));
    Append16(out, iconIds[i]);
  }
  return out;
}

std::optional<std::vector<IconGroupEntry>> ReadIconGroup(std::string_view bytes) {
  auto reserved = ReadU16(bytes, 0), type = ReadU16(bytes, 2), count = ReadU16(bytes, 4);
  // The whole entry table is checked up front, with the product taken in 64 bits, so the loop's
  // reads need no checks of their own.
  if (!reserved || !type || !count || *reserved != 0 || *type != 1 ||
      !HasBytes(bytes, kGroupHeaderSize, uint64_t{*count} * kGroupEntrySize))
    return std::nullopt;
  std::vector<IconGroupEntry> entries;
  for (size_t i = 0; i < *count; ++i) {
    size_t at = kGroupHeaderSize + i * kGroupEntrySize;
    entries.push_back({Byte(bytes, at), Byte(bytes, at + 1), Byte(bytes, at + 2), *ReadU16(bytes, at + 4),
                       *ReadU16(bytes, at + 6), *ReadU32(bytes, at + 8), *ReadU16(bytes, at + 12)});
  }
  return entries;
}

bool ReplaceFirstIcon(ResourceTree& tree, std::span<const IconImage> images, std::string& error) {
  auto groups = tree.OfType(kResourceGroupIcon);
  ResourceId groupName = ResourceId::Number(1);
  uint16_t groupLanguage = 0;
  const Resource* first = nullptr;
  for (const Resource* group : groups)
    if (!first || ResourceIdBefore(group->name, first->name)) first = group;
  std::set<uint16_t> stillUsed, dropped;
  if (first) {
    groupName = first->name;
    groupLanguage = first->language;
    for (const Resource* group : groups) {
      auto entries = ReadIconGroup(group->data);
      if (!entries) continue;
      for (const IconGroupEntry& entry : *entries)
        (group->name == groupName ? dropped : stillUsed).insert(entry.iconId);
    }
  }
  tree.RemoveIf([&](const Resource& r) {
    if (r.type == ResourceId::Number(kResourceGroupIcon)) return r.name == groupName;
    return r.type == ResourceId::Number(kResourceIcon) && !r.name.IsName() && dropped.count(r.name.number) &&
           !stillUsed.count(r.name.number);
  });

  std::set<uint16_t> taken;
  for (const Resource* icon : tree.OfType(kResourceIcon))
    if (!icon->name.IsName()) taken.insert(icon->name.number);
  std::vector<uint16_t> ids;
  // Takes the lowest unused numbers from 1: with 1, 2 and 5 taken and three images, the ids are 3,
  // 4 and 6.
  for (uint32_t id = 1; ids.size() < images.size() && id <= 0xFFFF; ++id)
    if (!taken.count(static_cast<uint16_t>(id))) ids.push_back(static_cast<uint16_t>(id));
  if (ids.size() < images.size()) {
    error = "no free numbers for the icon's images";
    return false;
  }
  for (size_t i = 0; i < images.size(); ++i)
    tree.resources.push_back(Resource{ResourceId::Number(kResourceIcon), ResourceId::Number(ids[i]), groupLanguage, 0,
                                      std::string(images[i].bytes)});
  tree.resources.push_back(
      Resource{ResourceId::Number(kResourceGroupIcon), groupName, groupLanguage, 0, WriteIconGroup(images, ids)});
  return true;
}

}  // namespace onesetup::formats
