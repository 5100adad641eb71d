// libFuzzer target: reads a solid archive held in memory as the installer does (the decoded size
// from the stream's index, then every entry into a sink that only counts, then the central
// directory), so the .xz decoding, the local headers and the directory check all see hostile bytes.
// An input without the .xz magic is taken as decoded bytes already, handed over in runs of the
// size its first byte gives: the integrity checks of the stream would keep most mutations from
// ever reaching the entries and the directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "install/solid_reader.h"
#include "install/xz_stream.h"

namespace {

using namespace onesetup::zip;

class CountingSink final : public EntrySink {
 public:
  bool Write(const char*, size_t size) override {
    total += size;
    return true;
  }
  uint64_t total = 0;
};

class RunsOf final : public DecodedStream {
 public:
  RunsOf(std::string_view bytes, size_t runSize) : bytes_(bytes), runSize_(runSize) {}
  ZipError Next(std::string_view& run) override {
    run = bytes_.substr(0, std::min(runSize_, bytes_.size()));
    bytes_.remove_prefix(run.size());
    return ZipError::kOk;
  }

 private:
  std::string_view bytes_;
  size_t runSize_;
};

void ReadAll(DecodedStream& stream) {
  SolidArchiveReader reader(stream);
  for (;;) {
    ZipEntry entry;
    bool more = false;
    if (reader.NextEntry(entry, more) != ZipError::kOk) return;
    if (!more) break;
    CountingSink sink;
    ZipError result = reader.ReadEntryData(sink);
    if (sink.total > entry.uncompressedSize) __builtin_trap();
    if (result != ZipError::kOk) return;
  }
  reader.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemorySource source(bytes);
  if (StartsWithXzMagic(source)) {
    uint64_t decodedSize = 0;
    ReadXzDecodedSize(source, decodedSize);
    XzDecodedStream stream(source);
    ReadAll(stream);
  } else if (size > 0) {
    RunsOf stream(bytes.substr(1), data[0] % 64 + 1);
    ReadAll(stream);
  }
  return 0;
}
