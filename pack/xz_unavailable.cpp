// The solid archive's compression in a builder built without liblzma: asked for, it says so.
#include "pack/xz_listing.h"
#include "pack/xz_stream.h"

namespace onesetup::xz {

namespace {
constexpr const char* kMissing = "this onesetup-pack was built without liblzma, so it has no lzma compression";
}

bool Available() { return false; }

bool Compress(std::string_view, const std::vector<Block>&, const Options&, std::string&, std::string& error,
              const std::function<void(uint64_t)>&) {
  error = kMissing;
  return false;
}

bool Decode(std::string_view, StreamInfo& info, std::string&, std::string& error) {
  info = StreamInfo{};
  error = kMissing;
  return false;
}

}  // namespace onesetup::xz
