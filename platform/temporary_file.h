// Removing a temporary file of the installer's own (the archive written beside the installation)
// when something else may still hold it open.
#pragma once

#include <cstdint>
#include <string_view>

namespace onesetup::platform {

// Deletes the file at `path`: 1 when it is gone, or goes as soon as the last program holding it
// lets go; else 0. A program that holds it open without letting it be deleted (an antivirus or an
// indexer reading it) keeps the name, so the file is then cut to nothing where it can be written
// and is registered to be deleted when the system next starts (which takes an administrator).
int32_t RemoveTemporaryFile(std::string_view path);

// The same for a UTF-16 path; allocates nothing, so that the fatal end of exhausted memory can
// use it.
int32_t RemoveTemporaryFileAt(const wchar_t* path);

}  // namespace onesetup::platform
