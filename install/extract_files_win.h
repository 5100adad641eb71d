// Writing an archive's entries into the destination folder, shared by the extraction of zip
// archives and of solid archives (install/zip_folder_win.cpp, install/solid_extract_win.cpp):
// folders, files written over in place with their times and the normal attribute, the check of a
// name as Windows reads it, and the failure record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "install/extraction_failure.h"
#include "install/zip_extract.h"
#include "install/zip_folder.h"
#include "install/zip_reader.h"

namespace onesetup {

// Records why the extraction stops and gives the 0 that every caller returns. The system's error
// is read first, before any clean-up call can replace it.
int32_t Fail(ExtractionFailure& failure, ExtractionStep step, uint32_t entry = ExtractionFailure::kNoEntry,
             zip::ZipError zipError = zip::ZipError::kOk, bool systemCall = true);

// A path's UTF-16 form; nothing when it is empty, holds a zero byte or does not convert.
std::optional<std::wstring> WidePath(std::string_view path);

// Entries' decoded bytes are written to their files in blocks of up to this size.
inline constexpr size_t kWriteBlockSize = 1024 * 1024;

// Creates every missing level of the folder path, outermost first. 1 done, 0 failed.
int32_t CreateFolderPath(std::string_view path);

// A folder entry's folder: 1 made or there, 0 failed.
int32_t CreateFolderEntry(const Text& target);

// False when an entry's name, converted as Windows will read it, is not a safe relative path.
bool IsNameSafeAsConverted(std::string_view name);

// True for a target that is neither absolute nor on a drive nor climbing out of its folder.
bool IsRelativeTarget(std::string_view target);

// The current folder in code page 936; nothing when it cannot be read or has no such form.
std::optional<Text> CurrentFolder();

// Where a file entry's decoded bytes come from: the result of handing them all to `sink`.
class EntryBytes {
 public:
  virtual zip::ZipError Deliver(zip::EntrySink& sink) = 0;

 protected:
  ~EntryBytes() = default;
};

// One file entry written to `target`; `writeBlock` holds kWriteBlockSize bytes. 1 done, 0 failed
// (recorded in `failure`, the incomplete file deleted).
int32_t WriteEntryFile(EntryBytes& bytes, const zip::ZipEntry& entry, uint32_t index, std::string_view target,
                       std::string_view currentFolder, void (*keepResponsive)(), char* writeBlock,
                       ExtractionFailure& failure);

}  // namespace onesetup
