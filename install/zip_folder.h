// Extracting a zip archive file into a folder: the window's ZIP component.
#pragma once

#include <cstdint>
#include <string_view>

#include "install/zip_reader.h"

namespace onesetup {

// The component's event and the hook that keeps the window alive while it blocks the thread.
struct ZipComponent {
  void (*extractionProgress)(int32_t percent) = nullptr;  // after every entry and once at the end
  void (*keepResponsive)() = nullptr;                      // after every MiB written; dispatches no input
};

// 1 every entry extracted; 0 failed (destination not creatable, archive not acceptable, entry
// refused or not written); -1 the archive does not exist or a text is empty.
int32_t ExtractZipToFolder(const ZipComponent& component, std::string_view archive, std::string_view destination);

// Creates every missing level of the folder path, outermost first. 1 done, 0 failed.
int32_t CreateFolderPath(std::string_view path);

// Writes one file entry to `target`: parent folders for a relative target, the decoded data, the
// entry's times and the normal attribute (on the open handle where the system allows it, else by
// path after closing); a relative target needs the current folder (empty: unknown, which fails). A
// target that is left incomplete by a failure is deleted. 1 done, 0 failed.
int32_t ExtractEntryToFile(zip::ByteSource& archive, const zip::ZipEntry& entry, std::string_view target,
                           std::string_view currentFolder, void (*keepResponsive)());

}  // namespace onesetup
