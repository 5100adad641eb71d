// The resource tree reader on any bytes; what it accepts must survive being written and read back,
// and every resource's data goes through the version and icon group readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/icon_group.h"
#include "formats/resource_tree.h"
#include "formats/version_resource.h"

namespace {

bool SameTree(const onesetup::formats::ResourceTree& a, const onesetup::formats::ResourceTree& b) {
  if (a.resources.size() != b.resources.size()) return false;
  for (const auto& resource : a.resources) {
    bool found = false;
    for (const auto& other : b.resources)
      found = found || (other.type == resource.type && other.name == resource.name &&
                        other.language == resource.language && other.data == resource.data &&
                        other.codePage == resource.codePage);
    if (!found) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace onesetup::formats;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first four bytes choose the section's address, so that data entries can point anywhere.
  uint32_t address = size >= 4 ? (data[0] | data[1] << 8) * 0x10u : 0;
  std::string error;
  auto tree = ReadResourceTree(bytes, address, error);
  ReadVersionResource(bytes, error);
  ReadIconGroup(bytes);
  if (!tree) return 0;
  for (const Resource& resource : tree->resources) {
    ReadVersionResource(resource.data, error);
    ReadIconGroup(resource.data);
  }
  // Duplicates of type, name and language collapse on writing: compare only trees without them.
  std::string written = WriteResourceTree(*tree, 0x7000);
  auto again = ReadResourceTree(written, 0x7000, error);
  if (!again) __builtin_trap();
  if (again->resources.size() == tree->resources.size() && !SameTree(*tree, *again)) __builtin_trap();
  return 0;
}
