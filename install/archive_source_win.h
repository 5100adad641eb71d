// The archive file as the extraction reads it: through a window of consecutive bytes, refilled
// by one read whenever a request falls outside it. Entries and their headers are read in file
// order, so most requests are copies from memory and the file is read in large pieces.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "install/zip_reader.h"

namespace onesetup {

class WindowedFileSource final : public zip::ByteSource {
 public:
  // `file` is read with ReadFile at explicit offsets and must outlive the source.
  explicit WindowedFileSource(HANDLE file);
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override;

  static constexpr size_t kWindowSize = 1024 * 1024;

 private:
  bool ReadFromFile(uint64_t offset, void* buffer, size_t size);

  HANDLE file_;
  uint64_t size_ = 0;
  std::unique_ptr<char[]> window_;
  uint64_t windowStart_ = 0;  // the window holds the file's bytes [windowStart_, windowEnd_)
  uint64_t windowEnd_ = 0;
};

}  // namespace onesetup
