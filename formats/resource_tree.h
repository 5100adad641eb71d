// The resource section of a Windows executable as a list of resources: reading it from the
// section's bytes and writing a section for a list. Portable: no Windows header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup::formats {

// A resource's type or name: a number or a UTF-16 name.
struct ResourceId {
  std::u16string name;  // empty for a number
  uint16_t number = 0;

  static ResourceId Number(uint16_t number) { return ResourceId{{}, number}; }
  static ResourceId Name(std::u16string name) { return ResourceId{std::move(name), 0}; }
  bool IsName() const { return !name.empty(); }
  bool operator==(const ResourceId&) const = default;
};

// The order of a resource directory: names first, by code unit, then numbers upwards.
bool ResourceIdBefore(const ResourceId& a, const ResourceId& b);

// Types the builder edits.
constexpr uint16_t kResourceIcon = 3;
constexpr uint16_t kResourceGroupIcon = 14;
constexpr uint16_t kResourceVersion = 16;
constexpr uint16_t kResourceManifest = 24;

struct Resource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::string data;
};

struct ResourceTree {
  std::vector<Resource> resources;  // in directory order after reading

  // The resources of `type`, in directory order.
  std::vector<const Resource*> OfType(uint16_t type) const;
  // Removes every resource `matches` is true for; returns how many.
  template <typename Matches>
  size_t RemoveIf(Matches matches) {
    size_t before = resources.size();
    std::erase_if(resources, matches);
    return before - resources.size();
  }
};

// Reads the tree of a resource section: `section` is the section's bytes as the file holds them,
// `sectionAddress` the relative virtual address they are loaded at (data entries point there).
// Refuses, with `error` as one line, a tree that leaves the section, shares directories or data
// entries, nests deeper than type, name and language, whose data lies outside the section, or
// whose resources would together copy far more bytes than the section holds.
std::optional<ResourceTree> ReadResourceTree(std::string_view section, uint32_t sectionAddress, std::string& error);

// The bytes of a resource section holding `tree`, to be loaded at `sectionAddress`: directories,
// data entries, names, then the data, each resource's data at an 8-byte boundary. Resources with
// the same type, name and language: the last one wins.
std::string WriteResourceTree(const ResourceTree& tree, uint32_t sectionAddress);

}  // namespace onesetup::formats
