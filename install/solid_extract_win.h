// Extracting a solid archive (install/solid_reader.h) into a folder: the entries are decoded on a
// second thread (install/solid_pipe_win.h) and written here as they come, by the rules of the zip
// archives' extraction.
#pragma once

#include <cstdint>
#include <string_view>

#include "install/extraction_status.h"
#include "install/zip_folder.h"
#include "install/zip_reader.h"

namespace onesetup {

// Extracts every entry of the solid archive in `source` into `destination`, which exists;
// `currentFolder` is the base of a relative destination (empty when it has no code-page-936 form).
// Progress events follow the decoded bytes, against the decoded size that the stream's index
// states: after every entry and after every MiB. `entriesRead` counts the entries accepted (their
// names judged) so far.
ExtractionStatus ExtractSolidEntries(const ZipComponent& component, zip::ByteSource& source,
                                     std::string_view destination, std::string_view currentFolder,
                                     uint32_t& entriesRead);

}  // namespace onesetup
