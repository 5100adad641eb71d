#include "pack/archive_limits.h"

#include "install/solid_reader.h"
#include "install/zip_reader.h"

namespace onesetup {

namespace {

constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kEndRecordsSize = 22 + 56 + 20;  // with the zip64 end record and its locator
constexpr uint64_t kZip64Sizes = 4 + 16;            // an extra block with both sizes
constexpr uint64_t kZip64Offset = 8;                // the local header's offset added to it

// The central directory's size as the writer makes it, where every entry's data is stored: no
// deflated archive has a larger directory.
uint64_t DirectorySize(const payload::Listing& listing) {
  uint64_t size = kEndRecordsSize, offset = 0;
  for (const payload::Entry& entry : listing.entries) {
    size += kCentralHeaderSize + entry.name.size();
    if (entry.size >= 0xFFFFFFFF) size += kZip64Sizes;
    if (offset >= 0xFFFFFFFF) size += entry.size >= 0xFFFFFFFF ? kZip64Offset : 4 + kZip64Offset;
    offset += 30 + entry.name.size() + entry.size;
  }
  return size;
}

std::string Count(uint64_t value) {
  std::string digits = std::to_string(value), shown;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) shown += ',';
    shown += digits[i];
  }
  return shown;
}

}  // namespace

std::string ArchiveLimitProblem(const payload::Listing& listing, bool solid) {
  const std::string advice = "; split the software into several installers or pack its small files into fewer";
  if (listing.entries.size() > zip::kMaxEntries)
    return "the payload holds " + Count(listing.entries.size()) + " files and folders; an installer reads at most " +
           Count(zip::kMaxEntries) + advice;
  if (uint64_t directory = DirectorySize(listing); directory > zip::kMaxDirectoryBytes)
    return "the archive's list of names would take " + Count(directory) + " bytes; an installer reads at most " +
           Count(zip::kMaxDirectoryBytes) + advice;
  if (!solid) return {};
  uint64_t names = 0;
  for (const payload::Entry& entry : listing.entries) names += entry.name.size();
  if (names > zip::kMaxSolidNameBytes)
    return "the payload's names take " + Count(names) + " bytes; a solid archive's installer reads at most " +
           Count(zip::kMaxSolidNameBytes) + " (build with compression = \"deflate\" or use shorter names)";
  return {};
}

}  // namespace onesetup
