/*
 * Narrows a byte source to one range. RangeSource rejects reads that leave the range and shifts
 * the rest by the range's offset. FilePackageBytes gives each caller a FileWindow that reads the
 * requested view into a buffer of its own, so windows share the source but no storage.
 */
#include "pack/file_ranges.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace onesetup::fileio {
namespace {

// Reads what it shows into a buffer of its own, which grows to the longest view asked for.
class FileWindow final : public PackageWindow {
 public:
  FileWindow(zip::ByteSource& file, ByteRange range) : file_(file), range_(range) {}

  std::string_view Show(uint64_t offset, size_t length) override {
    if (offset > range_.size) offset = range_.size;
    // With a range of 100 bytes, Show(90, 50) gives a view of 10 bytes and Show(150, 5) gives an
    // empty one, because the offset is first clamped to 100.
    length = static_cast<size_t>(std::min<uint64_t>({length, range_.size - offset, kLargestPackageView}));
    if (buffer_.size() < length) buffer_.resize(length);
    if (!file_.ReadAt(range_.offset + offset, buffer_.data(), length)) std::memset(buffer_.data(), 0, length);
    return std::string_view(buffer_.data(), length);
  }

 private:
  zip::ByteSource& file_;
  ByteRange range_;
  std::string buffer_;
};

}  // namespace

bool RangeSource::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (offset > range_.size || size > range_.size - offset) return false;
  return file_.ReadAt(range_.offset + offset, buffer, size);
}

std::unique_ptr<PackageWindow> FilePackageBytes::OpenWindow() const {
  return std::make_unique<FileWindow>(file_, range_);
}

}  // namespace onesetup::fileio
