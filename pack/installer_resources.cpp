/*
 * Applies the manifest's resource changes to a stub image. An ICO file is split into its images,
 * which replace the stub's first icon. A version resource replaces any version resources the stub
 * had. The whole resource tree is then written back through the image, which chooses where the
 * section goes. A stub without resources starts from an empty tree. Any failure stops with the
 * error left by the reader or writer that was called.
 */
#include "pack/installer_resources.h"

#include <vector>

#include "formats/icon_group.h"
#include "formats/resource_tree.h"
#include "pack/pe_image.h"
#include "ui/icon_directory.h"

namespace onesetup {
namespace {

// Only directory type 1 is taken; cursor files use type 2. An entry whose bit count is zero gets
// it from its image bytes. The planes field is always 1.
std::optional<std::vector<formats::IconImage>> IconImages(std::string_view file, std::string& error) {
  auto directory = ui::ReadIconDirectory(file);
  if (!directory || directory->type != 1) {
    error = "the icon is not an ICO file";
    return std::nullopt;
  }
  std::vector<formats::IconImage> images;
  for (const ui::IconEntry& entry : directory->entries) {
    auto bytes = ui::IconImageBytes(file, entry);
    if (!bytes) {
      error = "an image of the icon lies outside the file";
      return std::nullopt;
    }
    uint16_t bitCount = entry.bitCount ? entry.bitCount : static_cast<uint16_t>(ui::IconImageBitCount(*bytes));
    images.push_back({entry.width, entry.height, entry.colourCount, 1, bitCount, *bytes});
  }
  return images;
}

}  // namespace

std::optional<std::string> ApplyResourceChanges(std::string_view stub, const ResourceChanges& changes,
                                                std::string& error) {
  // With nothing to change, the stub is not even parsed, so it comes back byte for byte.
  if (changes.Empty()) return std::string(stub);
  auto image = pe::Image::Parse(stub, error);
  if (!image) return std::nullopt;
  formats::ResourceTree tree;
  // Nothing returned with an empty error means the stub simply has no resource section, and the
  // empty tree is kept; nothing returned with an error set is a failure.
  if (auto section = image->FindResources(error)) {
    auto read = formats::ReadResourceTree(section->bytes, section->address, error);
    if (!read) return std::nullopt;
    tree = std::move(*read);
  } else if (!error.empty()) {
    return std::nullopt;
  }
  if (!changes.iconFile.empty()) {
    auto images = IconImages(changes.iconFile, error);
    if (!images || !formats::ReplaceFirstIcon(tree, *images, error)) return std::nullopt;
  }
  if (changes.versionResource) {
    // Every version resource, whatever its name, is removed before the new one goes in under ID 1,
    // so exactly one remains.
    tree.RemoveIf(
        [](const formats::Resource& r) { return r.type == formats::ResourceId::Number(formats::kResourceVersion); });
    tree.resources.push_back({formats::ResourceId::Number(formats::kResourceVersion), formats::ResourceId::Number(1), 0,
                              0, *changes.versionResource});
  }
  // The tree is laid out in a callback because its bytes hold addresses that depend on where
  // ReplaceResources places the section.
  return image->ReplaceResources([&](uint32_t address) { return formats::WriteResourceTree(tree, address); }, error);
}

}  // namespace onesetup
