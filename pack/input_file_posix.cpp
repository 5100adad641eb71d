/*
 * Implements InputFile on POSIX with a read-only descriptor. Open takes the size from fstat, and
 * every read is a pread at an absolute offset, so reads share no file position. Any failed read
 * sets a flag that stays set.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pack/file_io.h"
#include "pack/input_file.h"

namespace onesetup::fileio {

InputFile::~InputFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool InputFile::Open(const std::filesystem::path& path, std::string& error) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    error = Utf8FromPath(path) + ": is a folder, not a file";
    return false;
  }
  descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) {
    error = Utf8FromPath(path) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  size_ = static_cast<uint64_t>(status.st_size);
  return true;
}

bool InputFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
  // The bounds are checked without forming offset + size, so the check itself cannot overflow. A
  // request past the end counts as a failure, just as an I/O error does.
  if (offset > size_ || size > size_ - offset || !ReadAll(offset, static_cast<char*>(buffer), size)) {
    failed_ = true;
    return false;
  }
  return true;
}

bool InputFile::ReadAll(uint64_t offset, char* to, size_t size) {
  while (size > 0) {
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is retried, and 0 (end of file, as for a file that shrank) fails.
    ssize_t read = pread(descriptor_, to, size, static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;
    to += read;
    size -= static_cast<size_t>(read);
    offset += static_cast<uint64_t>(read);
  }
  return true;
}

}  // namespace onesetup::fileio
