#include "install/extract_files_win.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "install/extract_paths.h"
#include "install/windows_names.h"
#include "platform/file_basic_info_win.h"
#include "platform/file_path.h"
#include "platform/files.h"
#include "platform/handles_win.h"
#include "platform/wide_text.h"

namespace onesetup {
namespace {

// A long entry calls the keep-alive hook after every MiB it writes.
constexpr uint64_t kBytesPerKeepAlive = 1024 * 1024;
// A piece of the decoder's own size always fits the block; only larger runs bypass it.
static_assert(zip::kPieceSize <= kWriteBlockSize);

// Collects an entry's small pieces and writes them in large blocks: most files take one WriteFile.
// Pieces larger than zip::kPieceSize (whole runs decoded ahead, up to 1 MiB) are written as they
// come. The keep-alive hook follows the bytes received, one call per MiB.
class FileSink final : public zip::EntrySink {
 public:
  // `block` holds kWriteBlockSize bytes.
  FileSink(HANDLE file, void (*keepResponsive)(), char* block)
      : file_(file), keepResponsive_(keepResponsive), block_(block) {}
  bool Write(const char* data, size_t size) override {
    if (size > zip::kPieceSize) {
      if (!Flush() || !WriteAll(data, size)) return false;
    } else {
      if (used_ + size > kWriteBlockSize && !Flush()) return false;
      std::memcpy(block_ + used_, data, size);
      used_ += size;
    }
    received_ += size;
    if (keepResponsive_ && received_ >= nextKeepAlive_) {
      keepResponsive_();
      nextKeepAlive_ += kBytesPerKeepAlive;
    }
    return true;
  }
  bool Flush() {
    size_t size = used_;
    used_ = 0;
    return size == 0 || WriteAll(block_, size);
  }

 private:
  bool WriteAll(const char* data, size_t size) {
    DWORD written = 0;
    return WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  }

  HANDLE file_;
  void (*keepResponsive_)();
  char* block_;
  size_t used_ = 0;
  uint64_t received_ = 0;
  uint64_t nextKeepAlive_ = kBytesPerKeepAlive;
};

// Unix seconds (UTC) to a FILETIME.
FILETIME FileTimeFromUnix(int32_t seconds) {
  constexpr int64_t kEpochDifference = 11644473600LL;
  uint64_t ticks = static_cast<uint64_t>((static_cast<int64_t>(seconds) + kEpochDifference) * 10000000LL);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

// The entry's times and the normal attribute, set on the open handle in one call where the system
// allows it. False when the attribute is still to be set by path (a file that is not a disk
// file, or a system without the call); the times are then set through SetFileTime.
bool SetTimesAndNormalAttribute(HANDLE file, const zip::ZipEntry& entry) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  FILETIME dosTime{};
  // Zero times leave the file's own times alone when the MS-DOS fields do not convert.
  FILETIME created{}, accessed{}, modified{};
  if (DosDateTimeToFileTime(entry.dosDate, entry.dosTime, &dosTime)) {
    created = accessed = modified = dosTime;
    const zip::ExtendedTimes& times = entry.localTimes;
    if (times.hasModified) modified = FileTimeFromUnix(times.modified);
    if (times.hasAccessed) accessed = FileTimeFromUnix(times.accessed);
    if (times.hasCreated) created = FileTimeFromUnix(times.created);
  }
  if (platform::SetTimesAndAttributes(file, created, accessed, modified, FILE_ATTRIBUTE_NORMAL)) return true;
  if (modified.dwLowDateTime != 0 || modified.dwHighDateTime != 0) SetFileTime(file, &created, &accessed, &modified);
  return false;
}

}  // namespace

bool IsRelativeTarget(std::string_view target) {
  if (target.empty() || target[0] == '/' || target[0] == '\\') return false;
  if (target.size() >= 2 && target[1] == ':') return false;
  return target.find("../") == std::string_view::npos && target.find("..\\") == std::string_view::npos;
}

std::optional<Text> CurrentFolder() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring current(size, L'\0');
  DWORD length = GetCurrentDirectoryW(size, current.data());
  if (length == 0 || length >= size) return std::nullopt;
  std::optional<Text> folder = platform::Cp936FromWide(std::wstring_view(current.data(), length));
  if (!folder || folder->empty()) return std::nullopt;
  return folder;
}

// A relative target named through the current folder, so that the file calls get an absolute
// path, which has no length limit in its extended form (a relative one ends at 260 characters).
Text FromCurrentFolder(std::string_view target, std::string_view currentFolder) {
  if (!IsRelativeTarget(target) || currentFolder.empty()) return Text(target);
  return ConcatText(InstallFolderFrom(currentFolder), target);
}

namespace {

// Folder levels of a relative target, each at its full path below the current folder of the
// time the archive was opened; existing levels make CreateDirectory fail harmlessly.
void CreateRelativeParents(std::string_view target, std::string_view currentFolder) {
  std::vector<Text> prefixes = FolderPathPrefixes(target);
  prefixes.pop_back();  // the target itself, with "\" appended
  Text base = InstallFolderFrom(currentFolder);
  for (const Text& prefix : prefixes) platform::CreateSingleFolder(ConcatText(base, prefix));
}

// The file an entry is written to. An existing file is opened as it is and written over in place,
// then cut to the new length (CutToWritten): opened truncated, as "create always" does, some file
// systems (ext4, under Wine) write each replaced file out to disk as soon as it is closed, which
// makes installing over an installation many times slower than a fresh one.
struct Target {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool existed = false;
};

// An existing read-only file refuses to be opened for writing until its attributes are normal;
// they are reset only then, which spares a path lookup for every new file.
Target OpenTarget(const std::wstring& target) {
  auto open = [&] {
    Target opened;
    opened.file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    opened.existed = opened.file != INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS;
    return opened;
  };
  Target opened = open();
  if (opened.file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED &&
      SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL))
    opened = open();
  return opened;
}

// Ends a file written over in place where the new data ends (the write position).
bool CutToWritten(HANDLE file) { return SetEndOfFile(file) != 0; }

}  // namespace

// One file entry: parent folders for a relative target, the decoded data, the times and the
// normal attribute (an existing read-only file was made writable by OpenTarget; every file
// ends with the normal attribute only). A target left incomplete by a failure is deleted.
ExtractionStatus WriteEntryFile(EntryBytes& bytes, const zip::ZipEntry& entry, uint32_t index, std::string_view target,
                                std::string_view currentFolder, void (*keepResponsive)(), char* writeBlock) {
  const ExtractionStatus notCreated{.step = ExtractionStep::kCreateFile, .entry = index};
  if (IsRelativeTarget(target)) {
    // The current folder has no code-page-936 form.
    if (currentFolder.empty()) return notCreated;
    CreateRelativeParents(target, currentFolder);
  }
  Text path = FromCurrentFolder(target, currentFolder);
  std::optional<std::wstring> wideTarget = platform::FilePath(path);
  if (!wideTarget) return WithSystemError(notCreated);
  Target opened = OpenTarget(*wideTarget);
  platform::FileHandle file(opened.file);
  if (!file) return WithSystemError(notCreated);
  FileSink sink(file.Get(), keepResponsive, writeBlock);
  zip::ZipError result = bytes.Deliver(sink);
  if (result == zip::ZipError::kOk && (!sink.Flush() || (opened.existed && !CutToWritten(file.Get()))))
    result = zip::ZipError::kWriteFailed;
  if (result != zip::ZipError::kOk) {
    // Only a refused write or read involves a system call; a decoding fault does not.
    ExtractionStatus failed{.step = ExtractionStep::kEntryData, .zipError = result, .entry = index};
    if (result == zip::ZipError::kWriteFailed || result == zip::ZipError::kReadFailed) failed = WithSystemError(failed);
    // A file cut short or with wrong bytes is worse than none.
    file.Close();
    DeleteFileW(wideTarget->c_str());
    return failed;
  }
  bool attributeSet = SetTimesAndNormalAttribute(file.Get(), entry);
  file.Close();
  if (!attributeSet) platform::SetNormalAttributes(path);
  return {};
}

ExtractionStatus WithSystemError(ExtractionStatus status) {
  status.windowsError = GetLastError();
  return status;
}

bool CreateFolderPath(std::string_view path) {
  for (const Text& prefix : FolderPathPrefixes(path)) {
    if (platform::PathExists(prefix)) continue;
    if (!platform::CreateSingleFolder(prefix)) return false;
  }
  return true;
}

// Most folders are new and their parent exists, or they exist already: one CreateDirectory call
// settles both; anything else takes the level-by-level walk.
bool CreateFolderEntry(std::string_view target, std::string_view currentFolder) {
  Text path = FromCurrentFolder(target, currentFolder);
  std::optional<std::wstring> wide = platform::FilePath(path);
  if (wide && (CreateDirectoryW(wide->c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)) return true;
  return platform::PathExists(path) || CreateFolderPath(path);
}

// The reader judged the names by their shape; here they are judged as Windows will read them, after
// the real conversion, before anything is written.
bool IsNameSafeAsConverted(std::string_view name) {
  std::optional<std::wstring> wide = platform::WideFromCp936(name);
  if (!wide) return false;
  std::u16string converted(wide->begin(), wide->end());
  return IsSafeWideRelativePath(converted, !converted.empty() && converted.back() == u'/');
}

}  // namespace onesetup
