// Writing an archive's entries into the destination folder, shared by the extraction of zip
// archives and of solid archives (install/zip_folder_win.cpp, install/solid_extract_win.cpp):
// folders, files written over in place with their times and the normal attribute, the check of a
// name as Windows reads it, and the failure record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "install/extraction_status.h"
#include "install/zip_extract.h"
#include "install/zip_folder.h"
#include "install/zip_reader.h"

namespace onesetup {

// A failure at a system call: `status` with the system's error code, read at once, before any
// clean-up call can replace it.
ExtractionStatus WithSystemError(ExtractionStatus status);

// Entries' decoded bytes are written to their files in blocks of up to this size.
inline constexpr size_t kWriteBlockSize = 1024 * 1024;

// Creates every missing level of the folder path, outermost first; false when one fails.
bool CreateFolderPath(std::string_view path);

// A folder entry's folder, made or there; false when it cannot be made. A relative target lies
// below `currentFolder`.
bool CreateFolderEntry(std::string_view target, std::string_view currentFolder);

// False when an entry's name, converted as Windows will read it, is not a safe relative path.
bool IsNameSafeAsConverted(std::string_view name);

// True for a target that is neither absolute nor on a drive nor climbing out of its folder.
bool IsRelativeTarget(std::string_view target);

// The current folder in code page 936; nothing when it cannot be read or has no such form.
std::optional<Text> CurrentFolder();

// `target` as the file calls take it: a relative target (IsRelativeTarget) joined to
// `currentFolder`, any other unchanged.
Text FromCurrentFolder(std::string_view target, std::string_view currentFolder);

// Where a file entry's decoded bytes come from: the result of handing them all to `sink`.
class EntryBytes {
 public:
  virtual zip::ZipError Deliver(zip::EntrySink& sink) = 0;

 protected:
  ~EntryBytes() = default;
};

// One file entry written to `target`; `writeBlock` holds kWriteBlockSize bytes. On a failure the
// incomplete file is deleted.
ExtractionStatus WriteEntryFile(EntryBytes& bytes, const zip::ZipEntry& entry, uint32_t index, std::string_view target,
                                std::string_view currentFolder, void (*keepResponsive)(), char* writeBlock);

}  // namespace onesetup
