// The resource tree reader on any bytes; what it accepts must survive being written and read back,
// and every resource's data goes through the version and icon group readers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "formats/icon_group.h"
#include "formats/resource_tree.h"
#include "formats/version_resource.h"

namespace {

// Both lists sorted by every field, then compared in one pass: the trees may hold thousands of
// resources, and a comparison of every pair would exceed the time limit on its own.
std::vector<const onesetup::formats::Resource*> SortedView(const onesetup::formats::ResourceTree& tree) {
  using onesetup::formats::Resource;
  std::vector<const Resource*> view;
  for (const Resource& resource : tree.resources) view.push_back(&resource);
  std::sort(view.begin(), view.end(), [](const Resource* a, const Resource* b) {
    return std::tie(a->type.name, a->type.number, a->name.name, a->name.number, a->language, a->codePage, a->data) <
           std::tie(b->type.name, b->type.number, b->name.name, b->name.number, b->language, b->codePage, b->data);
  });
  return view;
}

bool SameTree(const onesetup::formats::ResourceTree& a, const onesetup::formats::ResourceTree& b) {
  if (a.resources.size() != b.resources.size()) return false;
  auto left = SortedView(a), right = SortedView(b);
  for (size_t i = 0; i < left.size(); ++i) {
    const auto &x = *left[i], &y = *right[i];
    if (!(x.type == y.type && x.name == y.name && x.language == y.language && x.codePage == y.codePage &&
          x.data == y.data))
      return false;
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
