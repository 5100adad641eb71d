// The host's file side of the zip reader: an archive file read with pread and entries written as
// files below a folder. Used by the host tests and the benchmark.
#pragma once

#include <string>

#include "install/zip_extract.h"

namespace onesetup::zip {

class PosixFileSource final : public ByteSource {
 public:
  explicit PosixFileSource(const std::string& path);
  ~PosixFileSource() override;
  PosixFileSource(const PosixFileSource&) = delete;
  PosixFileSource& operator=(const PosixFileSource&) = delete;
  bool ok() const { return descriptor_ >= 0; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override;

 private:
  int descriptor_ = -1;
  uint64_t size_ = 0;
};

// Lists and extracts every entry of the archive below `destination` ("/" separated, folders
// created as needed). Returns the first error.
ZipError ExtractArchiveOnHost(const std::string& archivePath, const std::string& destination);

}  // namespace onesetup::zip
