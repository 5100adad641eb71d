// Extracting a zip archive file into a folder: the window's ZIP component.
#pragma once

#include <cstdint>
#include <string_view>

#include "install/extraction_status.h"
#include "install/zip_reader.h"

namespace onesetup {

// The component's event and the hook that keeps the window alive while it blocks the thread.
struct ZipComponent {
  void (*extractionProgress)(int32_t percent) = nullptr;  // after every entry and once at the end
  void (*keepResponsive)() = nullptr;                     // after every MiB written; dispatches no input
};

// 1 every entry extracted; 0 failed (destination not creatable, archive not acceptable, entry
// refused or not written); -1 the archive does not exist or a text is empty. `why`, when given,
// receives the reason of a result other than 1.
int32_t ExtractZipToFolder(const ZipComponent& component, std::string_view archive, std::string_view destination,
                           ExtractionStatus* why = nullptr);

}  // namespace onesetup
