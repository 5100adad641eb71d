// Parts of a file read through bounded reads: a range of it as a byte source (an archive field
// for the installer's readers), and a package in it as the package locator reads one.
#pragma once

#include <cstdint>
#include <memory>

#include "core/package_bytes.h"
#include "install/zip_reader.h"

namespace onesetup::fileio {

// Bytes [range.offset, range.offset + range.size) of `file`, which must hold them and outlive it.
class RangeSource final : public zip::ByteSource {
 public:
  RangeSource(zip::ByteSource& file, ByteRange range) : file_(file), range_(range) {}
  uint64_t Size() const override { return range_.size; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override;

 private:
  zip::ByteSource& file_;
  ByteRange range_;
};

// A package lying at `range` of `file`, seen through windows that read what they show into a
// buffer of their own; for one thread at a time. A failed read shows zeros: the file remembers it
// (fileio::InputFile::Failed), and nothing read after it is to be trusted.
class FilePackageBytes final : public PackageBytes {
 public:
  FilePackageBytes(zip::ByteSource& file, ByteRange range) : file_(file), range_(range) {}
  uint64_t Size() const override { return range_.size; }
  std::unique_ptr<PackageWindow> OpenWindow() const override;

 private:
  zip::ByteSource& file_;
  ByteRange range_;
};

}  // namespace onesetup::fileio
