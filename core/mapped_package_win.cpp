#include "core/mapped_package_win.h"

#include <windows.h>

#include <algorithm>

#include "core/lifecycle.h"
#include "platform/handles_win.h"

namespace onesetup {
namespace {

// Each window maps this much around what is asked, so that a pass over the package maps once per
// few MiB rather than once per piece; a view of the largest size still fits once more.
constexpr uint64_t kMappedSpan = uint64_t{32} << 20;

uint64_t Granularity() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

class MappedWindow final : public PackageWindow {
 public:
  MappedWindow(HANDLE mapping, ByteRange range, uint64_t fileSize)
      : mapping_(mapping), range_(range), fileSize_(fileSize), granularity_(Granularity()) {}

  std::string_view Show(uint64_t offset, size_t length) override {
    uint64_t first = range_.offset + offset;
    if (!view_ || first < mappedStart_ || first + length > mappedStart_ + mappedLength_) Map(first, length);
    auto base = static_cast<const char*>(view_.Get());
    return std::string_view(base + (first - mappedStart_), length);
  }

 private:
  // A view that fails to map leaves nothing to read the package with: the address space is spent.
  void Map(uint64_t first, size_t length) {
    view_.Close();
    mappedStart_ = first - first % granularity_;
    uint64_t wanted = std::max<uint64_t>(kMappedSpan, first - mappedStart_ + length);
    mappedLength_ = std::min<uint64_t>(wanted, fileSize_ - mappedStart_);
    view_.Attach(MapViewOfFile(mapping_, FILE_MAP_READ, static_cast<DWORD>(mappedStart_ >> 32),
                               static_cast<DWORD>(mappedStart_), static_cast<SIZE_T>(mappedLength_)));
    if (!view_) FatalError(static_cast<int32_t>(GetLastError()), "映射安装程序文件失败!");
  }

  HANDLE mapping_;
  ByteRange range_;
  uint64_t fileSize_;
  uint64_t granularity_;
  platform::FileView view_;
  uint64_t mappedStart_ = 0;
  uint64_t mappedLength_ = 0;
};

class MappedPackageBytes final : public PackageBytes {
 public:
  MappedPackageBytes(platform::FileMappingHandle mapping, ByteRange range, uint64_t fileSize)
      : mapping_(std::move(mapping)), range_(range), fileSize_(fileSize) {}
  uint64_t Size() const override { return range_.size; }
  std::unique_ptr<PackageWindow> OpenWindow() const override {
    return std::make_unique<MappedWindow>(mapping_.Get(), range_, fileSize_);
  }

 private:
  platform::FileMappingHandle mapping_;
  ByteRange range_;
  uint64_t fileSize_;
};

}  // namespace

std::shared_ptr<const PackageBytes> MapPackageInFile(const std::wstring& path, ByteRange range) {
  platform::FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file || !GetFileSizeEx(file.Get(), &size)) return nullptr;
  uint64_t fileSize = static_cast<uint64_t>(size.QuadPart);
  if (range.offset > fileSize || range.size > fileSize - range.offset || range.size == 0) return nullptr;
  platform::FileMappingHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return nullptr;
  return std::shared_ptr<const PackageBytes>(new MappedPackageBytes(std::move(mapping), range, fileSize));
}

}  // namespace onesetup
