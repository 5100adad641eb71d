// The bytes of a package, read through windows of bounded size: a package of gigabytes is never
// mapped or held whole, so the address space and memory it takes stay the same whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace onesetup {

// The longest view a window gives; readers ask for pieces of at most this many bytes.
constexpr size_t kLargestPackageView = size_t{16} << 20;

// One reader's view of the package: each Show replaces what the previous one showed. A window
// belongs to one thread.
class PackageWindow {
 public:
  virtual ~PackageWindow() = default;
  // Bytes [offset, offset + length) of the package, length at most kLargestPackageView and the
  // range inside the package; valid until the next Show or the window's end.
  virtual std::string_view Show(uint64_t offset, size_t length) = 0;
};

// The package as a whole: its size, and windows on it for any number of threads at once.
class PackageBytes {
 public:
  virtual ~PackageBytes() = default;
  virtual uint64_t Size() const = 0;
  virtual std::unique_ptr<PackageWindow> OpenWindow() const = 0;
};

// A package held in memory (a section of the image, a test's buffer); the bytes must outlive it.
class MemoryPackageBytes final : public PackageBytes {
 public:
  explicit MemoryPackageBytes(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  std::unique_ptr<PackageWindow> OpenWindow() const override;

 private:
  std::string_view bytes_;
};

// Shared owners of package bytes are made with `new`, not make_shared: without type information
// in the installer, make_shared would bring in the C++ library's exception machinery.

// A run of a package's bytes.
struct ByteRange {
  uint64_t offset = 0;
  uint64_t size = 0;
  bool operator==(const ByteRange&) const = default;
};

// A run of bytes together with the package it lies in; empty when it has no package.
struct PackageSlice {
  std::shared_ptr<const PackageBytes> bytes;
  ByteRange range;
  uint64_t Size() const { return bytes ? range.size : 0; }
  bool Empty() const { return Size() == 0; }
};

// A slice of all of `bytes`, held in memory (which must outlive the slice).
PackageSlice SliceOfMemory(std::string_view bytes);

// Calls `take` with the bytes of `range` in order, in pieces of at most `pieceSize` bytes (at most
// kLargestPackageView), through `window`; stops early, returning false, when `take` does.
template <typename Take>
bool ForEachPiece(PackageWindow& window, ByteRange range, size_t pieceSize, Take take) {
  pieceSize = std::clamp<size_t>(pieceSize, 1, kLargestPackageView);
  for (uint64_t done = 0; done < range.size;) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(pieceSize, range.size - done));
    if (!take(window.Show(range.offset + done, length))) return false;
    done += length;
  }
  return true;
}

// The bytes of a short range copied out (the small fields: texts, icon, cover).
std::string CopyRange(PackageWindow& window, ByteRange range);
// The bytes of a slice copied out; empty for an empty slice.
std::string CopySlice(const PackageSlice& slice);

}  // namespace onesetup
