#include "pack/file_output.h"

#include <algorithm>

namespace onesetup::fileio {

namespace {
// Appends are written to the file once this many bytes have gathered.
constexpr size_t kBufferSize = size_t{4} << 20;
}  // namespace

bool FileOutput::Failed(const std::string& error) {
  if (problem_.empty()) problem_ = error;
  return false;
}

bool FileOutput::Flush(std::string& error) {
  if (!problem_.empty()) {
    error = problem_;
    return false;
  }
  if (buffer_.empty()) return true;
  if (!file_.Write(buffer_, error)) return Failed(error);
  flushed_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool FileOutput::Append(std::string_view bytes) {
  if (!problem_.empty()) return false;
  std::string error;
  if (bytes.size() >= kBufferSize) {
    // A large piece goes straight to the file, in steps, after what the buffer holds.
    if (!Flush(error)) return false;
    for (size_t at = 0; at < bytes.size(); at += kBufferSize) {
      std::string_view step = bytes.substr(at, kBufferSize);
      if (!file_.Write(step, error)) return Failed(error);
      flushed_ += step.size();
    }
    return true;
  }
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  buffer_.append(bytes);
  return buffer_.size() < kBufferSize || Flush(error);
}

bool FileOutput::Overwrite(uint64_t offset, std::string_view bytes) {
  if (!problem_.empty()) return false;
  if (offset > Size() || Size() - offset < bytes.size()) return Failed("internal error: overwrite past the end");
  // The part that lies in the file, then the part in the buffer.
  if (offset < flushed_) {
    size_t inFile = static_cast<size_t>(std::min<uint64_t>(bytes.size(), flushed_ - offset));
    std::string error;
    if (!file_.WriteAt(offset, bytes.substr(0, inFile), error)) return Failed(error);
    bytes.remove_prefix(inFile);
    offset += inFile;
  }
  if (!bytes.empty()) buffer_.replace(static_cast<size_t>(offset - flushed_), bytes.size(), bytes);
  return true;
}

bool FileOutput::Truncate(uint64_t size) {
  if (!problem_.empty()) return false;
  if (size > Size()) return Failed("internal error: truncation past the end");
  if (size >= flushed_) {
    buffer_.resize(static_cast<size_t>(size - flushed_));
    return true;
  }
  buffer_.clear();
  std::string error;
  if (!file_.Truncate(size, error)) return Failed(error);
  flushed_ = size;
  return true;
}

}  // namespace onesetup::fileio
