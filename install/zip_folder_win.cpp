#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/byte_reader.h"
#include "install/archive_source_win.h"
#include "install/decode_ahead_win.h"
#include "install/extract_files_win.h"
#include "install/extract_paths.h"
#include "install/solid_extract_win.h"
#include "install/xz_stream.h"
#include "install/zip_extract.h"
#include "install/zip_folder.h"
#include "platform/file_path.h"
#include "platform/files.h"
#include "platform/handles_win.h"

namespace onesetup {
namespace {

constexpr size_t kAcceptanceSize = 32;

// The acceptance test: 32 readable bytes, the local-header signature, and a positive signed
// 32-bit value at offset 24 (for a first entry with a short name: its name length).
bool LooksLikeZip(zip::ByteSource& source) {
  unsigned char head[kAcceptanceSize];
  if (!source.ReadAt(0, head, sizeof head)) return false;
  formats::FieldReader fields(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
  return fields.U32(0) == zip::kLocalHeaderSignature && fields.I32(24) >= 1;
}

// The index of the first name that is unsafe as Windows reads it, or none.
std::optional<uint32_t> FirstNameUnsafeAsConverted(const std::vector<zip::ZipEntry>& entries) {
  for (uint32_t i = 0; i < entries.size(); ++i)
    if (!IsNameSafeAsConverted(entries[i].name)) return i;
  return std::nullopt;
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

// A file entry's bytes from the decoding thread when there is one, else decoded here.
class ZipEntryBytes final : public EntryBytes {
 public:
  ZipEntryBytes(zip::ByteSource& archive, DecodeAhead* ahead, const zip::ZipEntry& entry)
      : archive_(archive), ahead_(ahead), entry_(entry) {}
  zip::ZipError Deliver(zip::EntrySink& sink) override {
    return ahead_ ? ahead_->Deliver(sink) : zip::ExtractEntryData(archive_, entry_, sink);
  }

 private:
  zip::ByteSource& archive_;
  DecodeAhead* ahead_;
  const zip::ZipEntry& entry_;
};

ExtractionStatus ExtractZipEntries(const ZipComponent& component, zip::ByteSource& source, std::string_view destination,
                                   std::string_view currentFolder, uint32_t& total) {
  if (!LooksLikeZip(source)) return {.step = ExtractionStep::kNotAZip};

  std::vector<zip::ZipEntry> entries;
  zip::ZipError listed = zip::ListZipEntries(source, entries);
  if (listed != zip::ZipError::kOk) {
    ExtractionStatus refused{.step = ExtractionStep::kListEntries, .zipError = listed};
    return listed == zip::ZipError::kReadFailed ? WithSystemError(refused) : refused;
  }
  if (std::optional<uint32_t> unsafe = FirstNameUnsafeAsConverted(entries))
    return {.step = ExtractionStep::kEntryName, .zipError = zip::ZipError::kUnsafeName, .entry = *unsafe};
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
      if (!CreateFolderEntry(target, currentFolder))
        return WithSystemError({.step = ExtractionStep::kFolderEntry, .entry = i});
    } else {
      ZipEntryBytes bytes(source, ahead, entry);
      ExtractionStatus written =
          WriteEntryFile(bytes, entry, i, target, currentFolder, component.keepResponsive, writeBlock.get());
      if (!written.Ok()) return written;
    }
    progress.Raise(i, total);
  }
  return {};
}

// `total` receives the number of entries counted: all of a zip archive's once its directory is
// read, those of a solid archive as they are read.
ExtractionStatus ExtractEntries(const ZipComponent& component, std::string_view archive, std::string_view destination,
                                uint32_t& total) {
  // A relative destination lies below the current folder. A current folder that has no
  // code-page-936 form cannot be named here, and the root of the drive must not stand in for it.
  std::optional<Text> currentFolder = CurrentFolder();
  if (IsRelativeTarget(destination) && !currentFolder) return WithSystemError({.step = ExtractionStep::kDestination});
  Text current = currentFolder.value_or(Text());
  // Every missing level of the destination is made, a relative one's below the current folder.
  Text placed = FromCurrentFolder(destination, current);
  if (!platform::PathExists(placed) && !CreateFolderPath(placed))
    return WithSystemError({.step = ExtractionStep::kDestination});
  const ExtractionStatus notOpened{.step = ExtractionStep::kOpenArchive};
  std::optional<std::wstring> wideArchive = platform::FilePath(archive);
  if (!wideArchive) return WithSystemError(notOpened);
  // Shared for deletion: a fatal end in the middle deletes the installer's archive (the deletion
  // completes when this handle closes with the process).
  platform::FileHandle file(CreateFileW(wideArchive->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                        nullptr));
  if (!file) return WithSystemError(notOpened);
  WindowedFileSource source(file.Get());
  if (zip::StartsWithXzMagic(source)) return ExtractSolidEntries(component, source, destination, current, total);
  return ExtractZipEntries(component, source, destination, current, total);
}

}  // namespace

// The status becomes the component's code here, and only here: -1 for an archive that is not
// there, 1 done, 0 any other failure.
int32_t ExtractZipToFolder(const ZipComponent& component, std::string_view archive, std::string_view destination,
                           ExtractionStatus* why) {
  ExtractionStatus status;
  uint32_t total = 0;
  int32_t result = -1;
  bool textsGiven = !archive.empty() && !destination.empty();
  if (textsGiven && platform::PathExists(archive)) {
    status = ExtractEntries(component, archive, destination, total);
    result = status.Ok() ? 1 : 0;
  } else {
    status = {.step = ExtractionStep::kOpenArchive};
    if (textsGiven) status = WithSystemError(status);
  }
  if (why) *why = status;
  // The final event: 100 once entries were counted, 0 when none were.
  ProgressEvents(component).Raise(total, total);
  return result;
}

}  // namespace onesetup
