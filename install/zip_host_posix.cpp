#include "install/zip_host_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace onesetup::zip {
namespace {

class FileSink final : public EntrySink {
 public:
  explicit FileSink(const std::string& path) {
    descriptor_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  ~FileSink() override {
    if (descriptor_ >= 0) close(descriptor_);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  bool ok() const { return descriptor_ >= 0; }
  bool Write(const char* data, size_t size) override {
    while (size > 0) {
      ssize_t done = write(descriptor_, data, size);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      data += done;
      size -= static_cast<size_t>(done);
    }
    return true;
  }

 private:
  int descriptor_ = -1;
};

bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string level = path.substr(0, i);
    if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

PosixFileSource::PosixFileSource(const std::string& path) {
  descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (descriptor_ >= 0 && fstat(descriptor_, &status) == 0) size_ = static_cast<uint64_t>(status.st_size);
}

PosixFileSource::~PosixFileSource() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool PosixFileSource::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (offset > size_ || size_ - offset < size) return false;
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t done = pread(descriptor_, out, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    out += done;
    offset += static_cast<uint64_t>(done);
    size -= static_cast<size_t>(done);
  }
  return true;
}

ZipError ExtractArchiveOnHost(const std::string& archivePath, const std::string& destination) {
  PosixFileSource source(archivePath);
  if (!source.ok()) return ZipError::kReadFailed;
  std::vector<ZipEntry> entries;
  if (ZipError error = ListZipEntries(source, entries); error != ZipError::kOk) return error;
  if (!MakeFolders(destination)) return ZipError::kWriteFailed;
  for (const ZipEntry& entry : entries) {
    std::string target = destination + "/" + entry.name;
    if (IsFolderEntry(entry)) {
      if (!MakeFolders(target)) return ZipError::kWriteFailed;
      continue;
    }
    size_t slash = target.rfind('/');
    if (!MakeFolders(target.substr(0, slash))) return ZipError::kWriteFailed;
    FileSink sink(target);
    if (!sink.ok()) return ZipError::kWriteFailed;
    if (ZipError error = ExtractEntryData(source, entry, sink); error != ZipError::kOk) return error;
  }
  return ZipError::kOk;
}

}  // namespace onesetup::zip
