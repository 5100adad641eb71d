#include "install/archive_source_win.h"

#include <cstring>

namespace onesetup {

WindowedFileSource::WindowedFileSource(HANDLE file) : file_(file) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file_, &size) && size.QuadPart > 0) size_ = static_cast<uint64_t>(size.QuadPart);
}

// One ReadFile at an explicit offset: a disk file delivers every byte asked for that lies inside it.
bool WindowedFileSource::ReadFromFile(uint64_t offset, void* buffer, size_t size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  return ReadFile(file_, buffer, static_cast<DWORD>(size), &read, &at) && read == size;
}

bool WindowedFileSource::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (offset > size_ || size_ - offset < size) return false;
  // A request larger than the window goes to the file directly.
  if (size > kWindowSize) return ReadFromFile(offset, buffer, size);
  if (offset < windowStart_ || offset + size > windowEnd_) {
    if (!window_) window_.reset(new char[kWindowSize]);
    uint64_t end = size_ - offset < kWindowSize ? size_ : offset + kWindowSize;
    windowEnd_ = 0;
    if (!ReadFromFile(offset, window_.get(), static_cast<size_t>(end - offset))) return false;
    windowStart_ = offset;
    windowEnd_ = end;
  }
  std::memcpy(buffer, window_.get() + (offset - windowStart_), size);
  return true;
}

}  // namespace onesetup
