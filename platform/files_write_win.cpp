// Writing, deleting and creating files and folders; the existence tests that accept folders.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_path.h"
#include "platform/files.h"
#include "platform/handles_win.h"
#include "platform/temporary_file.h"
#include "platform/wide_text.h"

namespace onesetup::platform {
namespace {

DWORD AttributesOf(std::string_view path) {
  std::optional<std::wstring> wide = FilePath(path);
  return wide ? GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
}

// Converted ahead of time: deleting it at a fatal end of exhausted memory must not allocate.
std::wstring fileToDeleteAtEnd;

}  // namespace

void RememberFileToDeleteAtEnd(std::string_view path) {
  std::optional<std::wstring> wide = FilePath(path);
  fileToDeleteAtEnd = wide.value_or(std::wstring());
}

void ForgetFileToDeleteAtEnd() { fileToDeleteAtEnd.clear(); }

void DeleteRememberedFile() {
  if (!fileToDeleteAtEnd.empty()) RemoveTemporaryFileAt(fileToDeleteAtEnd.c_str());
}

int32_t PathExists(std::string_view path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0; }

int32_t IsExistingFile(std::string_view path) {
  DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

namespace {

bool WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    DWORD size = static_cast<DWORD>(std::min<size_t>(data.size(), MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(file, data.data(), size, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

// A write that stopped part way, on a full disk say, leaves no truncated file behind: the file
// was made here and holds nothing of use.
int32_t DeleteAfterFailedWrite(FileHandle& file, const std::wstring& path) {
  DWORD error = GetLastError();
  file.Close();
  DeleteFileW(path.c_str());
  SetLastError(error);  // the caller reads why the write failed, not how the clean-up went
  return 0;
}

}  // namespace

int32_t WriteBytesToFile(std::string_view path, std::string_view data) {
  std::optional<std::wstring> wide = FilePath(path);
  if (!wide || data.size() > MAXDWORD) return 0;
  FileHandle file(CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0;
  return WriteAll(file.Get(), data) ? 1 : DeleteAfterFailedWrite(file, *wide);
}

int32_t WriteSliceToFile(std::string_view path, const PackageSlice& slice, void (*betweenPieces)()) {
  constexpr size_t kPiece = size_t{4} << 20;
  std::optional<std::wstring> wide = FilePath(path);
  if (!wide) return 0;
  FileHandle file(CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0;
  if (slice.Empty()) return 1;
  std::unique_ptr<PackageWindow> window = slice.bytes->OpenWindow();
  bool written = ForEachPiece(*window, slice.range, kPiece, [&](std::string_view piece) {
    if (!WriteAll(file.Get(), piece)) return false;
    if (betweenPieces) betweenPieces();
    return true;
  });
  return written ? 1 : DeleteAfterFailedWrite(file, *wide);
}

std::optional<uint64_t> FreeBytesForFolder(std::string_view path) {
  std::optional<std::wstring> wide = FilePath(path);
  ULARGE_INTEGER available;
  if (!wide || !GetDiskFreeSpaceExW(wide->c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

int32_t RemoveFile(std::string_view path) {
  std::optional<std::wstring> wide = FilePath(path);
  return wide && DeleteFileW(wide->c_str()) ? 1 : 0;
}

int32_t CreateSingleFolder(std::string_view path) {
  std::optional<std::wstring> wide = FilePath(path);
  return wide && CreateDirectoryW(wide->c_str(), nullptr) ? 1 : 0;
}

int32_t SetNormalAttributes(std::string_view path) {
  std::optional<std::wstring> wide = FilePath(path);
  return wide && SetFileAttributesW(wide->c_str(), FILE_ATTRIBUTE_NORMAL) ? 1 : 0;
}

}  // namespace onesetup::platform
