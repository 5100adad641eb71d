// Writing, deleting and creating files and folders; the existence tests that accept folders.
#include <windows.h>

#include <optional>
#include <string>

#include "core/lifecycle.h"
#include "platform/files.h"
#include "platform/handles_win.h"
#include "platform/wide_text.h"

namespace onesetup::platform {
namespace {

// A zero byte would cut the path short at the boundary and name another file.
std::optional<std::wstring> WidePath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  return WideFromCp936(path);
}

DWORD AttributesOf(std::string_view path) {
  std::optional<std::wstring> wide = WidePath(path);
  return wide ? GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
}

// Converted ahead of time: deleting it at a fatal end of exhausted memory must not allocate.
std::wstring fileToDeleteAtEnd;

void DeleteFileToDeleteAtEnd() {
  if (!fileToDeleteAtEnd.empty()) DeleteFileW(fileToDeleteAtEnd.c_str());
}

}  // namespace

void DeleteFileAtProgramEnd(std::string_view path) {
  std::optional<std::wstring> wide = WidePath(path);
  fileToDeleteAtEnd = wide.value_or(std::wstring());
  RegisterEndCleanup(DeleteFileToDeleteAtEnd);
}

void ForgetFileAtProgramEnd() { fileToDeleteAtEnd.clear(); }

int32_t PathExists(std::string_view path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0; }

int32_t IsExistingFile(std::string_view path) {
  DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int32_t WriteBytesToFile(std::string_view path, std::string_view data) {
  std::optional<std::wstring> wide = WidePath(path);
  if (!wide || data.size() > MAXDWORD) return 0;
  FileHandle file(CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0;
  if (data.empty()) return 1;
  DWORD written = 0;
  DWORD size = static_cast<DWORD>(data.size());
  if (WriteFile(file.Get(), data.data(), size, &written, nullptr) && written == size) return 1;
  // A write that stopped part way, on a full disk say, leaves no truncated file behind: the file
  // was made here and holds nothing of use.
  DWORD error = GetLastError();
  file.Close();
  DeleteFileW(wide->c_str());
  SetLastError(error);  // the caller reads why the write failed, not how the clean-up went
  return 0;
}

int32_t RemoveFile(std::string_view path) {
  std::optional<std::wstring> wide = WidePath(path);
  return wide && DeleteFileW(wide->c_str()) ? 1 : 0;
}

int32_t CreateSingleFolder(std::string_view path) {
  std::optional<std::wstring> wide = WidePath(path);
  return wide && CreateDirectoryW(wide->c_str(), nullptr) ? 1 : 0;
}

int32_t SetNormalAttributes(std::string_view path) {
  std::optional<std::wstring> wide = WidePath(path);
  return wide && SetFileAttributesW(wide->c_str(), FILE_ATTRIBUTE_NORMAL) ? 1 : 0;
}

}  // namespace onesetup::platform
