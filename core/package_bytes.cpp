#include "core/package_bytes.h"

#include <algorithm>
#include <string>

namespace onesetup {
namespace {

class MemoryWindow final : public PackageWindow {
 public:
  explicit MemoryWindow(std::string_view bytes) : bytes_(bytes) {}
  std::string_view Show(uint64_t offset, size_t length) override {
    return bytes_.substr(static_cast<size_t>(offset), length);
  }

 private:
  std::string_view bytes_;
};

}  // namespace

std::unique_ptr<PackageWindow> MemoryPackageBytes::OpenWindow() const { return std::make_unique<MemoryWindow>(bytes_); }

PackageSlice SliceOfMemory(std::string_view bytes) {
  return PackageSlice{std::shared_ptr<const PackageBytes>(new MemoryPackageBytes(bytes)), ByteRange{0, bytes.size()}};
}

std::string CopyRange(PackageWindow& window, ByteRange range) {
  std::string copy;
  copy.reserve(static_cast<size_t>(range.size));
  ForEachPiece(window, range, kLargestPackageView, [&](std::string_view piece) {
    copy.append(piece);
    return true;
  });
  return copy;
}

std::string CopySlice(const PackageSlice& slice) {
  if (slice.Empty()) return {};
  return CopyRange(*slice.bytes->OpenWindow(), slice.range);
}

}  // namespace onesetup
