// An archive's output that goes to a file being written: appends gathered in a buffer and written in
// large steps, headers completed in place, an entry stored after all cut back, all in the file or in
// its buffer, wherever the bytes are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pack/file_io.h"
#include "pack/zip_writer.h"

namespace onesetup::fileio {

class FileOutput final : public zip::Output {
 public:
  // Appends after the `file`'s first `written` bytes, which are its whole content so far.
  FileOutput(AtomicFile& file, uint64_t written) : file_(file), flushed_(written) {}
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  bool Append(std::string_view bytes) override;
  uint64_t Size() const override { return flushed_ + buffer_.size(); }
  bool Overwrite(uint64_t offset, std::string_view bytes) override;
  bool Truncate(uint64_t size) override;
  std::string Problem() const override { return problem_; }

  // Writes out what the buffer holds, so that the file holds every byte appended.
  bool Flush(std::string& error);

 private:
  bool Failed(const std::string& error);

  AtomicFile& file_;
  uint64_t flushed_;    // bytes in the file
  std::string buffer_;  // bytes appended after them
  std::string problem_;
};

}  // namespace onesetup::fileio
