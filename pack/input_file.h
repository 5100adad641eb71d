// A file read through reads of bounded size at any offset, never held whole: how `inspect` reads
// an installer, so that its memory stays the same whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "install/zip_reader.h"

namespace onesetup::fileio {

class InputFile final : public zip::ByteSource {
 public:
  InputFile() = default;
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False with `error` naming the file ("PATH: cannot open: REASON", "PATH: is a folder, not a file").
  bool Open(const std::filesystem::path& path, std::string& error);
  uint64_t Size() const override { return size_; }
  // Fills `size` bytes from `offset`, or fails; a failed read is remembered (Failed).
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override;
  // Whether a read has failed since the file was opened.
  bool Failed() const { return failed_; }

 private:
  bool ReadAll(uint64_t offset, char* to, size_t size);

  int descriptor_ = -1;
  uint64_t size_ = 0;
  bool failed_ = false;
};

}  // namespace onesetup::fileio
