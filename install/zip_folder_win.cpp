#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/byte_reader.h"
#include "install/archive_source_win.h"
#include "install/decode_ahead_win.h"
#include "install/extraction_failure.h"
#include "install/extract_paths.h"
#include "install/windows_names.h"
#include "install/zip_extract.h"
#include "install/zip_folder.h"
#include "platform/file_basic_info_win.h"
#include "platform/files.h"
#include "platform/handles_win.h"
#include "platform/wide_text.h"

namespace onesetup {
namespace {

constexpr size_t kAcceptanceSize = 32;
// A long entry calls the keep-alive hook after every MiB it writes.
constexpr uint64_t kBytesPerKeepAlive = 1024 * 1024;
// Decoded bytes are written to the target in blocks of up to this size.
constexpr size_t kWriteBlockSize = 1024 * 1024;
// A piece of the decoder's own size always fits the block; only larger runs bypass it.
static_assert(zip::kPieceSize <= kWriteBlockSize);

std::optional<std::wstring> WidePath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  return platform::WideFromCp936(path);
}

// Records why the extraction stops and gives the 0 that every caller returns. The system's error
// is read first, before any clean-up call can replace it.
int32_t Fail(ExtractionFailure& failure, ExtractionStep step, uint32_t entry = ExtractionFailure::kNoEntry,
             zip::ZipError zipError = zip::ZipError::kOk, bool systemCall = true) {
  failure.windowsError = systemCall ? GetLastError() : 0;
  failure.step = step;
  failure.entry = entry;
  failure.zipError = zipError;
  return 0;
}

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

// The acceptance test: 32 readable bytes, the local-header signature, and a positive signed
// 32-bit value at offset 24 (for a first entry with a short name: its name length).
bool LooksLikeZip(zip::ByteSource& source) {
  unsigned char head[kAcceptanceSize];
  if (!source.ReadAt(0, head, sizeof head)) return false;
  formats::FieldReader fields(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
  return fields.U32(0) == zip::kLocalHeaderSignature && fields.I32(24) >= 1;
}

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
// file, or a system without the call); the times are then set with SetFileTime as before.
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

// A folder entry's folder. Most folders are new and their parent exists, or they exist already:
// one CreateDirectory call settles both; anything else takes the level-by-level walk.
// Creates every missing level of the folder path, outermost first. 1 done, 0 failed.
int32_t CreateFolderPath(std::string_view path) {
  for (const Text& prefix : FolderPathPrefixes(path)) {
    if (platform::PathExists(prefix)) continue;
    if (!platform::CreateSingleFolder(prefix)) return 0;
  }
  return 1;
}

int32_t CreateFolderEntry(const Text& target) {
  std::optional<std::wstring> wide = WidePath(target);
  if (wide && (CreateDirectoryW(wide->c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)) return 1;
  return platform::PathExists(target) || CreateFolderPath(target) ? 1 : 0;
}

// The reader judged the names by their shape; here they are judged as Windows will read them, after
// the real conversion, before anything is written. The index of the first unsafe name, or none.
std::optional<uint32_t> FirstNameUnsafeAsConverted(const std::vector<zip::ZipEntry>& entries) {
  for (uint32_t i = 0; i < entries.size(); ++i) {
    std::optional<std::wstring> wide = platform::WideFromCp936(entries[i].name);
    if (!wide) return i;
    std::u16string name(wide->begin(), wide->end());
    if (!IsSafeWideRelativePath(name, !name.empty() && name.back() == u'/')) return i;
  }
  return std::nullopt;
}

bool IsRelativeTarget(std::string_view target) {
  if (target.empty() || target[0] == '/' || target[0] == '\\') return false;
  if (target.size() >= 2 && target[1] == ':') return false;
  return target.find("../") == std::string_view::npos && target.find("..\\") == std::string_view::npos;
}

// The current folder in code page 936; nothing when it cannot be read or has no such form.
std::optional<Text> CurrentFolder() {
  wchar_t current[MAX_PATH] = {};
  DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  std::optional<Text> folder = platform::Cp936FromWide(std::wstring_view(current, length));
  if (!folder || folder->empty()) return std::nullopt;
  return folder;
}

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

// One file entry: parent folders for a relative target, the decoded data, the times and the
// normal attribute (an existing read-only file was made writable by OpenTarget; every file
// ends with the normal attribute only). A target left incomplete by a failure is deleted.
// The entry's bytes come from the decoding thread when there is one, else they are decoded here.
int32_t WriteEntryFile(zip::ByteSource& archive, DecodeAhead* ahead, const zip::ZipEntry& entry, uint32_t index,
                       std::string_view target, std::string_view currentFolder, void (*keepResponsive)(),
                       char* writeBlock, ExtractionFailure& failure) {
  if (IsRelativeTarget(target)) {
    // The current folder has no code-page-936 form.
    if (currentFolder.empty()) return Fail(failure, ExtractionStep::kCreateFile, index, zip::ZipError::kOk, false);
    CreateRelativeParents(target, currentFolder);
  }
  std::optional<std::wstring> wideTarget = WidePath(target);
  if (!wideTarget) return Fail(failure, ExtractionStep::kCreateFile, index);
  Target opened = OpenTarget(*wideTarget);
  platform::FileHandle file(opened.file);
  if (!file) return Fail(failure, ExtractionStep::kCreateFile, index);
  FileSink sink(file.Get(), keepResponsive, writeBlock);
  zip::ZipError result = ahead ? ahead->Deliver(sink) : zip::ExtractEntryData(archive, entry, sink);
  if (result == zip::ZipError::kOk && (!sink.Flush() || (opened.existed && !CutToWritten(file.Get()))))
    result = zip::ZipError::kWriteFailed;
  if (result != zip::ZipError::kOk) {
    // Only a refused write or read involves a system call; a decoding fault does not.
    bool systemCall = result == zip::ZipError::kWriteFailed || result == zip::ZipError::kReadFailed;
    Fail(failure, ExtractionStep::kEntryData, index, result, systemCall);
    // A file cut short or with wrong bytes is worse than none.
    file.Close();
    DeleteFileW(wideTarget->c_str());
    return 0;
  }
  bool attributeSet = SetTimesAndNormalAttribute(file.Get(), entry);
  file.Close();
  if (!attributeSet) platform::SetNormalAttributes(target);
  return 1;
}

class ProgressEvents {
 public:
  explicit ProgressEvents(const ZipComponent& component) : component_(component) {}
  void Raise(uint32_t current, uint32_t total) const {
    if (component_.extractionProgress) component_.extractionProgress(ExtractionPercent(current, total));
  }

 private:
  const ZipComponent& component_;
};

int32_t ExtractEntries(const ZipComponent& component, std::string_view archive, std::string_view destination,
                       uint32_t& total, ExtractionFailure& failure) {
  // Parents of a relative destination are made below the current folder. One that has no
  // code-page-936 form cannot be named here, and the root of the drive must not stand in for it.
  std::optional<Text> currentFolder = CurrentFolder();
  if (IsRelativeTarget(destination) && !currentFolder) return Fail(failure, ExtractionStep::kDestination);

  if (!platform::PathExists(destination) && !CreateFolderPath(destination))
    return Fail(failure, ExtractionStep::kDestination);
  std::optional<std::wstring> wideArchive = WidePath(archive);
  if (!wideArchive) return Fail(failure, ExtractionStep::kOpenArchive);
  // Shared for deletion: a fatal end in the middle deletes the installer's archive (the deletion
  // completes when this handle closes with the process).
  platform::FileHandle file(CreateFileW(wideArchive->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                        nullptr));
  if (!file) return Fail(failure, ExtractionStep::kOpenArchive);
  WindowedFileSource source(file.Get());
  if (!LooksLikeZip(source))
    return Fail(failure, ExtractionStep::kNotAZip, ExtractionFailure::kNoEntry, zip::ZipError::kOk, false);

  std::vector<zip::ZipEntry> entries;
  zip::ZipError listed = zip::ListZipEntries(source, entries);
  if (listed != zip::ZipError::kOk)
    return Fail(failure, ExtractionStep::kListEntries, ExtractionFailure::kNoEntry, listed,
                listed == zip::ZipError::kReadFailed);
  if (std::optional<uint32_t> unsafe = FirstNameUnsafeAsConverted(entries))
    return Fail(failure, ExtractionStep::kEntryName, *unsafe, zip::ZipError::kUnsafeName, false);
  total = static_cast<uint32_t>(entries.size());
  ProgressEvents progress(component);
  std::unique_ptr<char[]> writeBlock(new char[kWriteBlockSize]);
  // Decoding runs ahead on a second thread while this one writes; without one, it runs here.
  DecodeAhead decoder(source, entries);
  DecodeAhead* ahead = decoder.Start() ? &decoder : nullptr;
  for (uint32_t i = 0; i < total; ++i) {
    const zip::ZipEntry& entry = entries[i];
    Text target = EntryTargetPath(destination, entry.name);
    if (zip::IsFolderEntry(entry)) {
      if (!CreateFolderEntry(target)) return Fail(failure, ExtractionStep::kFolderEntry, i);
    } else {
      if (!WriteEntryFile(source, ahead, entry, i, target, currentFolder.value_or(Text()), component.keepResponsive,
                          writeBlock.get(), failure))
        return 0;
    }
    progress.Raise(i, total);
  }
  return 1;
}

}  // namespace

int32_t ExtractZipToFolder(const ZipComponent& component, std::string_view archive, std::string_view destination,
                           ExtractionFailure* why) {
  ExtractionFailure failure;
  uint32_t total = 0;
  int32_t result = -1;
  bool textsGiven = !archive.empty() && !destination.empty();
  if (textsGiven && platform::PathExists(archive))
    result = ExtractEntries(component, archive, destination, total, failure);
  else
    Fail(failure, ExtractionStep::kOpenArchive, ExtractionFailure::kNoEntry, zip::ZipError::kOk, textsGiven);
  if (why) *why = failure;
  // The final event: 100 once entries were counted, 0 when none were.
  ProgressEvents(component).Raise(total, total);
  return result;
}

}  // namespace onesetup
