// What the extraction came to: done, or the step that failed with its reasons. Every step of the
// extraction returns one; the installer's results stay 1, 0 or -1 where its behaviour shows them
// (ExtractZipToFolder's code, installOk), and this record keeps the reason for the tests and the
// debug trace.
#pragma once

#include <cstdint>
#include <string>

#include "install/zip_reader.h"

namespace onesetup {

enum class ExtractionStep : uint8_t {
  kNone,          // nothing failed
  kWriteArchive,  // the archive file could not be written into the install folder
  kDestination,   // the destination folder could not be made, or a relative one has no base
  kOpenArchive,   // the archive file could not be opened
  kNotAZip,       // its first bytes fail the acceptance test
  kListEntries,   // the central directory was refused (see zipError)
  kEntryName,     // a name is unsafe or has no form as Windows reads it
  kFolderEntry,   // a folder entry's folder could not be made
  kCreateFile,    // a file entry's file could not be created
  kEntryData,     // an entry's data failed to decode or to be written (see zipError)
  kSolidArchive,  // a solid archive's stream, a local header or its directory was refused (see zipError)
};

// Made by name, e.g. {.step = ExtractionStep::kEntryName, .zipError = zip::ZipError::kUnsafeName,
// .entry = 3}; what is not named is "none".
struct ExtractionStatus {
  static constexpr uint32_t kNoEntry = UINT32_MAX;

  ExtractionStep step = ExtractionStep::kNone;
  zip::ZipError zipError = zip::ZipError::kOk;
  uint32_t windowsError = 0;  // the system's error code at the failing call; 0 when none was involved
  uint32_t entry = kNoEntry;  // index of the entry in the central directory, when one was at fault

  bool Ok() const { return step == ExtractionStep::kNone; }
};

// One line for a trace:
// "extraction failed: step 9 (entry data), entry 2, zip error 15 (crc mismatch), Windows error 0".
std::string DescribeExtractionStatus(const ExtractionStatus& status);

}  // namespace onesetup
