// Files and folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/package_bytes.h"

namespace onesetup::platform {

// 1 when a directory search for `path` finds an entry, else 0. Folders count like files and
// wildcards match; an empty path, a path ending in "\", a drive root ("C:\"), a path with
// characters not allowed in names and a path with no code-page-936 form find nothing.
int32_t FileExists(std::string_view path);

// 1 when a file or folder is at `path` (its attributes can be read): unlike FileExists, a path
// ending in "\" and a drive root are found. 0 otherwise, also for a path with no code-page-936 form.
int32_t PathExists(std::string_view path);

// 1 when `path` names an existing file (not a folder).
int32_t IsExistingFile(std::string_view path);

// Creates or replaces the file and writes all bytes in one write. No folder is created.
// 1 written, 0 failed (the system's last error then says why). A file that was created but could
// not be written in full is deleted again.
int32_t WriteBytesToFile(std::string_view path, std::string_view data);

// The same for the bytes of a package slice, written a few MiB at a time with `betweenPieces` (when
// given) called after each, so that a large archive keeps the window answering. 1 written, 0
// failed (the system's last error then says why; a partial file is deleted).
int32_t WriteSliceToFile(std::string_view path, const PackageSlice& slice, void (*betweenPieces)());

// The bytes free to the caller on the volume of the existing folder `path`; nothing when the
// system cannot tell.
std::optional<uint64_t> FreeBytesForFolder(std::string_view path);

// 1 deleted, 0 failed.
int32_t RemoveFile(std::string_view path);

// One file to delete at whatever end the program takes, a fatal error included: the caller
// registers DeleteRememberedFile as an end clean-up. One file at a time; a later call replaces the
// earlier, and ForgetFileToDeleteAtEnd leaves none.
void RememberFileToDeleteAtEnd(std::string_view path);
void ForgetFileToDeleteAtEnd();
// Deletes the remembered file, if any. Allocates no memory (the path was converted when it was
// remembered), so it can run at a fatal end of exhausted memory.
void DeleteRememberedFile();

// One folder level: 1 created, 0 failed (also when it already exists).
int32_t CreateSingleFolder(std::string_view path);

// Sets the attributes to FILE_ATTRIBUTE_NORMAL; 1 done, 0 failed.
int32_t SetNormalAttributes(std::string_view path);

}  // namespace onesetup::platform
