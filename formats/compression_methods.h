// The compression methods of a package's archive, one row each: the name that the manifest and
// the command line give, the name shown for it, how the archive shows it (the zip entries' method;
// the first bytes of an archive that is not a zip), its default level and its stream's dictionary
// limit. The builder chooses its encoder by the row (pack/build_writing.cpp, pack/zip_writer.cpp)
// and the installer its decoder (install/zip_extract.cpp, install/zip_folder_win.cpp); the
// checklist for another method is in docs/architecture.md. Header-only: it adds no link between
// the libraries that read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zip_format.h"

namespace onesetup::compression {

enum class Method : uint8_t { Deflate, Stored, Lzma };

// How the archive holds the payload.
enum class ArchiveForm : uint8_t {
  kZip,    // a zip whose entries are compressed one by one with the row's entry method
  kSolid,  // one stream, recognised by its first bytes, over a zip whose entries are stored
};

struct MethodRow {
  Method method;
  std::string_view name;   // as the manifest's "compression" and --compression give it
  std::string_view shown;  // in build's summary
  ArchiveForm form;
  zip::Method entryMethod;     // of the zip's entries
  std::string_view magic;      // the first bytes of a solid archive; empty for a zip
  int defaultLevel;            // when the manifest gives no compression_level
  uint64_t largestDictionary;  // the largest dictionary the installer's decoder admits; 0: none
};

// What starts every .xz stream (a zip starts with "PK").
inline constexpr std::string_view kXzMagic{
    "\xFD"
    "7zXZ\0",
    6};
// The largest LZMA2 dictionary a solid archive may ask for. The next size that LZMA2 can state,
// 96 MiB, is refused.
inline constexpr uint64_t kLargestXzDictionary = uint64_t{64} << 20;

// compression_level, whatever the method: for deflate zlib's levels, for lzma the xz presets.
inline constexpr int kLowestLevel = 1, kHighestLevel = 9;

// clang-format off
inline constexpr MethodRow kMethods[] = {
    // method          name       shown          form                 entries              magic     level  dictionary
    {Method::Deflate, "deflate", "deflate",     ArchiveForm::kZip,   zip::Method::Deflated, {},       6,     0},
    {Method::Stored,  "stored",  "stored",      ArchiveForm::kZip,   zip::Method::Stored,   {},       6,     0},
    {Method::Lzma,    "lzma",    "lzma, solid", ArchiveForm::kSolid, zip::Method::Stored,   kXzMagic, 5,     kLargestXzDictionary},
};
// clang-format on

// The rows are in the order of the enumeration: RowOf indexes them.
constexpr bool RowsInOrder() {
  for (size_t i = 0; i < std::size(kMethods); ++i)
    if (static_cast<size_t>(kMethods[i].method) != i) return false;
  return true;
}
static_assert(RowsInOrder());

constexpr const MethodRow& RowOf(Method method) { return kMethods[static_cast<size_t>(method)]; }

// The row of a name as the manifest or the command line gives it; nullptr for none.
constexpr const MethodRow* FindMethod(std::string_view name) {
  for (const MethodRow& row : kMethods)
    if (row.name == name) return &row;
  return nullptr;
}

// The row of a solid archive that begins with `head` (at least its first bytes); nullptr for a
// zip or anything else.
constexpr const MethodRow* SolidMethodOf(std::string_view head) {
  for (const MethodRow& row : kMethods)
    if (row.form == ArchiveForm::kSolid && head.substr(0, row.magic.size()) == row.magic) return &row;
  return nullptr;
}

// Whether a zip entry's method is one that a zip archive's entries may have: the installer
// decodes it.
constexpr bool IsZipEntryMethod(uint16_t entryMethod) {
  for (const MethodRow& row : kMethods)
    if (row.form == ArchiveForm::kZip && static_cast<uint16_t>(row.entryMethod) == entryMethod) return true;
  return false;
}

// A zip entry's method by the name of the zip method that writes it ("stored", "deflate"), or
// "method N" for one the installer does not decode.
inline std::string EntryMethodName(uint16_t entryMethod) {
  for (const MethodRow& row : kMethods)
    if (row.form == ArchiveForm::kZip && static_cast<uint16_t>(row.entryMethod) == entryMethod)
      return std::string(row.name);
  return "method " + std::to_string(entryMethod);
}

// Every name, in the table's order.
inline std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const MethodRow& row : kMethods) names.emplace_back(row.name);
  return names;
}

// The names as a sentence lists them: `quote` around each, ", " between them and `last` before the
// last one ("deflate, stored or lzma"; "\"deflate\", \"stored\", \"lzma\"").
inline std::string ListedNames(std::string_view quote, std::string_view last) {
  std::string listed;
  for (size_t i = 0; i < std::size(kMethods); ++i) {
    if (i > 0) listed += i + 1 == std::size(kMethods) ? last : ", ";
    listed.append(quote).append(kMethods[i].name).append(quote);
  }
  return listed;
}

}  // namespace onesetup::compression
