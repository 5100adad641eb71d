// libFuzzer target: lists an archive held in memory and extracts every entry into a sink that
// only counts, so both the directory parsing and the inflate path see hostile bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "install/zip_extract.h"
#include "install/zip_reader.h"

namespace {

class CountingSink final : public onesetup::zip::EntrySink {
 public:
  bool Write(const char*, size_t size) override {
    total += size;
    return true;
  }
  uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace onesetup::zip;
  MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<ZipEntry> entries;
  if (ListZipEntries(source, entries) != ZipError::kOk) return 0;
  for (const ZipEntry& entry : entries) {
    IsFolderEntry(entry);
    CountingSink sink;
    ExtractEntryData(source, entry, sink);
    if (sink.total > entry.uncompressedSize) __builtin_trap();
  }
  return 0;
}
