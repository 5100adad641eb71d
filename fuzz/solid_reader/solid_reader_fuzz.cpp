// libFuzzer target: reads a solid archive held in memory as the installer does (the decoded size
// from the stream's index, then every entry into a sink that only counts, then the central
// directory), so the .xz decoding, the local headers and the directory check all see hostile bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "install/solid_reader.h"
#include "install/xz_stream.h"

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
  uint64_t decodedSize = 0;
  ReadXzDecodedSize(source, decodedSize);
  XzDecodedStream stream(source);
  SolidArchiveReader reader(stream);
  for (;;) {
    ZipEntry entry;
    bool more = false;
    if (reader.NextEntry(entry, more) != ZipError::kOk) return 0;
    if (!more) break;
    CountingSink sink;
    ZipError result = reader.ReadEntryData(sink);
    if (sink.total > entry.uncompressedSize) __builtin_trap();
    if (result != ZipError::kOk) return 0;
  }
  reader.Finish();
  return 0;
}
