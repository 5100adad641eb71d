/*
 * Converts a resource section between its on-disk tree of directories (type, then name, then
 * language) and a flat list of Resource values. TreeReader walks the tree recursively. It fills
 * one shared Resource with the current type and name as it descends and copies it out at each data
 * entry, while its sets and counters refuse cycles, shared entries, overlapping data and runaway
 * copying of names. WriteResourceTree groups the list in sorted maps, sizes every part in one
 * pass, then fills a zero-initialised buffer in a second pass that follows the same order.
 */
#include "formats/resource_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "formats/byte_reader.h"
#include "formats/byte_writer.h"

namespace onesetup::formats {
namespace {

// Set on an entry's identifier when it holds a name offset, and on its target when it points at a
// subdirectory.
constexpr uint32_t kHighBit = 0x80000000;
constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr int kLevels = 3;  // type, name, language
constexpr uint64_t kCopyAllowance = 64 * 1024;

// Rounds up to a multiple: Align(13, 8) gives 16, while Align(16, 8) stays 16.
size_t Align(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

class TreeReader {
 public:
  TreeReader(std::string_view section, uint32_t sectionAddress, std::string& error)
      : section_(section), sectionAddress_(sectionAddress), error_(error) {}

  std::optional<ResourceTree> Read() {
    ResourceTree tree;
    Resource path;
    if (!ReadDirectory(0, 0, path, tree)) return std::nullopt;
    return tree;
  }

 private:
  bool Fail(const char* why) {
    error_ = std::string("damaged resource section (") + why + ")";
    return false;
  }

  bool ReadName(uint32_t offset, std::u16string& name) {
    auto length = ReadU16(section_, offset);
    // A zero length is refused because an empty name would read back as a number, since IsName
    // tests for a non-empty name.
    if (!length || *length == 0 || !HasBytes(section_, uint64_t{offset} + 2, uint64_t{*length} * 2))
      return Fail("a name lies outside the section");
    name.clear();
    for (uint32_t k = 0; k < *length; ++k)
      name.push_back(static_cast<char16_t>(*ReadU16(section_, offset + 2 + 2 * k)));
    return true;
  }

  bool ReadDirectory(uint32_t offset, int level, Resource& path, ResourceTree& tree) {
    // Remembering each directory offset means a loop of directories cannot recurse forever.
    if (!visitedDirectories_.insert(offset).second) return Fail("a directory is reached twice");
    // The header's last two 16-bit fields count named and numbered entries; only their sum is
    // used, since each entry's high bit tells names apart.
    auto named = ReadU16(section_, uint64_t{offset} + 12), numbered = ReadU16(section_, uint64_t{offset} + 14);
    if (!named || !numbered) return Fail("a directory lies outside the section");
    uint64_t count = uint64_t{*named} + *numbered;
    uint64_t entries = uint64_t{offset} + kDirectoryHeaderSize;
    if (!HasBytes(section_, entries, count * kDirectoryEntrySize)) return Fail("a directory lies outside the section");
    for (uint64_t i = 0; i < count; ++i) {
      // The range check above covers every entry, so these reads are dereferenced without further
      // checks.
      uint32_t id = *ReadU32(section_, entries + i * kDirectoryEntrySize);
      uint32_t target = *ReadU32(section_, entries + i * kDirectoryEntrySize + 4);
      ResourceId resourceId;
      if (id & kHighBit) {
        std::u16string name;
        if (!ReadName(id & ~kHighBit, name)) return false;
        resourceId = ResourceId::Name(std::move(name));
      } else if (id > 0xFFFF) {
        return Fail("an identifier is out of range");
      } else {
        resourceId = ResourceId::Number(static_cast<uint16_t>(id));
      }
      bool isDirectory = (target & kHighBit) != 0;
      // Levels 0 and 1 must point at directories and level 2 at data, which also bounds the
      // recursion at three levels.
      if (isDirectory != (level < kLevels - 1)) return Fail("the tree is not type, name and language");
      // `path` is shared across the whole walk; deeper levels overwrite its fields, so each data
      // entry sees the type and name of the directories above it.
      if (level == 0) path.type = resourceId;
      if (level == 1) path.name = resourceId;
      if (isDirectory) {
        if (!ReadDirectory(target & ~kHighBit, level + 1, path, tree)) return false;
        continue;
      }
      if (resourceId.IsName()) return Fail("a language is a name");
      path.language = resourceId.number;
      if (!ReadData(target, path, tree)) return false;
    }
    return true;
  }

  bool ReadData(uint32_t offset, const Resource& path, ResourceTree& tree) {
    if (!visitedData_.insert(offset).second) return Fail("a data entry is reached twice");
    if (!HasBytes(section_, offset, kDataEntrySize)) return Fail("a data entry lies outside the section");
    uint32_t address = *ReadU32(section_, offset), size = *ReadU32(section_, offset + 4);
    // The entry holds a loaded address; subtracting the section's address gives the offset in
    // `section`, and the first test keeps that subtraction from wrapping.
    if (address < sectionAddress_ || !HasBytes(section_, uint64_t{address} - sectionAddress_, size))
      return Fail("resource data lies outside the section");
    // Data ranges may not overlap in a sound section, so all of them together fit in it.
    dataBytes_ += size;
    if (dataBytes_ > section_.size()) return Fail("resource data overlaps");
    // Every resource carries a copy of its type's and its name's text; a section whose entries all
    // lead to one long name would otherwise cost memory growing with the square of its size.
    copiedBytes_ += size + 2 * (path.type.name.size() + path.name.name.size());
    // For a 1 MiB section the limit is 4 MiB plus 64 KiB of data and name copies together.
    if (copiedBytes_ > 4 * uint64_t{section_.size()} + kCopyAllowance) return Fail("names are shared too often");
    Resource resource = path;
    resource.codePage = *ReadU32(section_, offset + 8);
    resource.data = std::string(section_.substr(address - sectionAddress_, size));
    tree.resources.push_back(std::move(resource));
    return true;
  }

  std::string_view section_;
  uint32_t sectionAddress_;
  std::string& error_;
  std::set<uint32_t> visitedDirectories_, visitedData_;
  uint64_t dataBytes_ = 0, copiedBytes_ = 0;
};

struct IdLess {
  // Makes the maps below iterate in directory order, names before numbers, as the writer must emit
  // them.
  bool operator()(const ResourceId& a, const ResourceId& b) const { return ResourceIdBefore(a, b); }
};
using LanguageLevel = std::map<uint16_t, const Resource*>;
using NameLevel = std::map<ResourceId, LanguageLevel, IdLess>;
using TypeLevel = std::map<ResourceId, NameLevel, IdLess>;

size_t DirectorySize(size_t entries) { return kDirectoryHeaderSize + entries * kDirectoryEntrySize; }

void PutDirectoryHeader(std::string& out, size_t at, size_t named, size_t numbered) {
  Put16(out, at + 12, static_cast<uint16_t>(named));
  Put16(out, at + 14, static_cast<uint16_t>(numbered));
}

template <typename Map>
size_t NamedCount(const Map& level) {
  return static_cast<size_t>(std::count_if(level.begin(), level.end(), [](const auto& e) { return e.first.IsName(); }));
}

}  // namespace

bool ResourceIdBefore(const ResourceId& a, const ResourceId& b) {
  if (a.IsName() != b.IsName()) return a.IsName();
  if (a.IsName()) return a.name < b.name;
  return a.number < b.number;
}

std::vector<const Resource*> ResourceTree::OfType(uint16_t type) const {
  std::vector<const Resource*> found;
  for (const Resource& resource : resources)
    if (resource.type == ResourceId::Number(type)) found.push_back(&resource);
  return found;
}

std::optional<ResourceTree> ReadResourceTree(std::string_view section, uint32_t sectionAddress, std::string& error) {
  return TreeReader(section, sectionAddress, error).Read();
}

std::string WriteResourceTree(const ResourceTree& tree, uint32_t sectionAddress) {
  TypeLevel types;
  // A later resource with the same type, name and language overwrites the earlier pointer.
  for (const Resource& resource : tree.resources) types[resource.type][resource.name][resource.language] = &resource;

  // Sizes of the parts, in the order they are laid out.
  size_t directories = DirectorySize(types.size()), dataEntries = 0, names = 0;
  auto nameSize = [](const ResourceId& id) { return id.IsName() ? 2 + 2 * id.name.size() : 0; };
  for (const auto& [type, nameLevel] : types) {
    // Each type needs a directory of its names, and each name one of its languages, plus a data
    // entry per language.
    directories += DirectorySize(nameLevel.size());
    names += nameSize(type);
    for (const auto& [name, languages] : nameLevel) {
      directories += DirectorySize(languages.size());
      dataEntries += languages.size() * kDataEntrySize;
      names += nameSize(name);
    }
  }
  size_t dataEntriesAt = directories, namesAt = directories + dataEntries;
  // With one type, one name and one language, directories take 3 × 24 = 72 bytes and the data
  // entry 16, with no names, so the data starts at 88.
  size_t dataAt = Align(namesAt + names, 8);
  size_t total = dataAt;
  for (const auto& [type, nameLevel] : types)
    for (const auto& [name, languages] : nameLevel)
      for (const auto& [language, resource] : languages) total = Align(total + resource->data.size(), 8);

  // Zero fill leaves the header fields PutDirectoryHeader does not write, and the alignment
  // padding, at zero.
  std::string out(total, '\0');
  size_t nextDirectory = 0, nextDataEntry = dataEntriesAt, nextName = namesAt, nextData = dataAt;
  // Hands out directory offsets one after another; the walk below takes them in the order the size
  // pass counted, so they end exactly where the data entries begin.
  auto takeDirectory = [&](size_t entries) {
    size_t at = nextDirectory;
    nextDirectory += DirectorySize(entries);
    return at;
  };
  auto putId = [&](size_t entryAt, const ResourceId& id) {
    if (!id.IsName()) {
      Put32(out, entryAt, id.number);
      return;
    }
    // A named entry holds the name's offset with the high bit set; the name itself goes into the
    // names area as a 16-bit length followed by its code units.
    Put32(out, entryAt, static_cast<uint32_t>(nextName) | kHighBit);
    Put16(out, nextName, static_cast<uint16_t>(id.name.size()));
    for (size_t k = 0; k < id.name.size(); ++k) Put16(out, nextName + 2 + 2 * k, id.name[k]);
    nextName += nameSize(id);
  };

  // Breadth first: the root, every type's directory, then every name's directory.
  size_t root = takeDirectory(types.size());
  // Names sort first in the map, so the named entries come first, as the header's counts require.
  PutDirectoryHeader(out, root, NamedCount(types), types.size() - NamedCount(types));
  std::vector<std::pair<size_t, const NameLevel*>> nameDirectories;
  size_t entry = root + kDirectoryHeaderSize;
  for (const auto& [type, nameLevel] : types) {
    size_t directory = takeDirectory(nameLevel.size());
    PutDirectoryHeader(out, directory, NamedCount(nameLevel), nameLevel.size() - NamedCount(nameLevel));
    putId(entry, type);
    Put32(out, entry + 4, static_cast<uint32_t>(directory) | kHighBit);
    entry += kDirectoryEntrySize;
    nameDirectories.emplace_back(directory, &nameLevel);
  }
  for (const auto& [directory, nameLevel] : nameDirectories) {
    size_t nameEntry = directory + kDirectoryHeaderSize;
    for (const auto& [name, languages] : *nameLevel) {
      size_t languageDirectory = takeDirectory(languages.size());
      PutDirectoryHeader(out, languageDirectory, 0, languages.size());
      putId(nameEntry, name);
      Put32(out, nameEntry + 4, static_cast<uint32_t>(languageDirectory) | kHighBit);
      nameEntry += kDirectoryEntrySize;
      size_t languageEntry = languageDirectory + kDirectoryHeaderSize;
      for (const auto& [language, resource] : languages) {
        Put32(out, languageEntry, language);
        Put32(out, languageEntry + 4, static_cast<uint32_t>(nextDataEntry));
        languageEntry += kDirectoryEntrySize;
        // Data entries point at loaded addresses, hence the section's address added to the buffer
        // offset.
        Put32(out, nextDataEntry, sectionAddress + static_cast<uint32_t>(nextData));
        Put32(out, nextDataEntry + 4, static_cast<uint32_t>(resource->data.size()));
        Put32(out, nextDataEntry + 8, resource->codePage);
        nextDataEntry += kDataEntrySize;
        // Overwrites the zeros in place; the buffer's size does not change.
        out.replace(nextData, resource->data.size(), resource->data);
        nextData = Align(nextData + resource->data.size(), 8);
      }
    }
  }
  return out;
}

}  // namespace onesetup::formats
