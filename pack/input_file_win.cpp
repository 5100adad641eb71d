// Through the C runtime's descriptors, as the builder's other reads: its errno gives the same
// reasons as on POSIX systems, and _lseeki64 reaches offsets past 4 GiB.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "pack/file_io.h"
#include "pack/input_file.h"

namespace onesetup::fileio {

InputFile::~InputFile() {
  if (descriptor_ >= 0) _close(descriptor_);
}

bool InputFile::Open(const std::filesystem::path& path, std::string& error) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    error = Utf8FromPath(path) + ": is a folder, not a file";
    return false;
  }
  // _O_BINARY stops newline translation so that bytes come back as stored, _O_NOINHERIT keeps the
  // descriptor out of child processes, and the wide path keeps names outside the ANSI code page.
  descriptor_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  // After a failed open the length query is skipped; either failure leaves errno set for the
  // message.
  long long size = descriptor_ < 0 ? -1 : _filelengthi64(descriptor_);
  if (size < 0) {
    error = Utf8FromPath(path) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  size_ = static_cast<uint64_t>(size);
  return true;
}

bool InputFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
  // The same bounds check as on POSIX applies: no offset + size is formed, and a request past the
  // end marks the file failed.
  if (offset > size_ || size > size_ - offset || !ReadAll(offset, static_cast<char*>(buffer), size)) {
    failed_ = true;
    return false;
  }
  return true;
}

bool InputFile::ReadAll(uint64_t offset, char* to, size_t size) {
  // One seek is followed by _read calls that move the descriptor's shared position. Unlike pread,
  // every read here depends on that position.
  if (_lseeki64(descriptor_, static_cast<long long>(offset), SEEK_SET) < 0) return false;
  while (size > 0) {
    // _read takes an unsigned count and returns an int, so each call asks for at most INT_MAX
    // bytes. A short read continues the loop, while 0 or an error fails.
    unsigned step = static_cast<unsigned>(std::min<size_t>(size, INT_MAX));
    int read = _read(descriptor_, to, step);
    if (read <= 0) return false;
    to += read;
    size -= static_cast<size_t>(read);
  }
  return true;
}

}  // namespace onesetup::fileio
