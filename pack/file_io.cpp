#include "pack/file_io.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "pack/system.h"

namespace onesetup::fileio {

namespace fs = std::filesystem;

fs::path PathFromUtf8(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8FromPath(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::optional<std::string> ReadWholeFile(const fs::path& path, std::string& error) {
  std::error_code code;
  if (fs::is_directory(path, code)) {
    error = Utf8FromPath(path) + ": is a folder, not a file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = Utf8FromPath(path) + ": cannot open: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // A 32-bit builder cannot hold a file of 4 GiB or more: the size would wrap and only a part of
  // the file be read.
  if (size > 0 && static_cast<uint64_t>(size) > bytes.max_size()) {
    error = Utf8FromPath(path) + ": too large to read into memory (" + std::to_string(size) + " bytes)";
    return std::nullopt;
  }
  if (size > 0) bytes.resize(static_cast<size_t>(size));
  if (size < 0 || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    error = Utf8FromPath(path) + ": cannot read";
    return std::nullopt;
  }
  return bytes;
}

bool WriteFileAtomically(const fs::path& path, std::string_view bytes, bool executable, std::string& error) {
  std::string_view pieces[] = {bytes};
  return WriteFileAtomically(path, pieces, executable, error);
}

bool WriteFileAtomically(const fs::path& path, std::span<const std::string_view> pieces, bool executable,
                         std::string& error, const WriteProgress& progress) {
  AtomicFile file(path);
  if (!file.Open(error)) return false;
  // Pieces go out in slices of 4 MiB so that the progress moves on a big package.
  constexpr size_t kSlice = size_t{4} << 20;
  uint64_t written = 0;
  for (std::string_view piece : pieces) {
    for (size_t at = 0; at < piece.size(); at += kSlice) {
      std::string_view slice = piece.substr(at, kSlice);
      if (!file.Write(slice, error)) return false;
      written += slice.size();
      if (progress) progress(written);
    }
  }
  return file.Commit(executable, error);
}

namespace {

// Makes a new file or folder beside `path` under a name of its own ("NAME.k3x9qa.partial") with
// `make`; the name, or empty with `error`.
fs::path MakeBeside(const fs::path& path, const std::function<os::NewFile(const fs::path&, std::string&)>& make,
                    std::string& error) {
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> letter(0, kLetters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string unique;
    for (int i = 0; i < 6; ++i) unique += kLetters[letter(random)];
    fs::path candidate = path;
    candidate += "." + unique + ".partial";
    std::string reason;
    os::NewFile made = make(candidate, reason);
    if (made == os::NewFile::Created) return candidate;
    if (made == os::NewFile::Failed) {
      error = Utf8FromPath(path) + ": cannot write: " + reason;
      return {};
    }
  }
  error = Utf8FromPath(path) + ": cannot write: no free temporary name beside it";
  return {};
}

void AddExecuteBits(const fs::path& path) {
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add,
                  ignored);
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& path) : path_(path) {}

AtomicFile::~AtomicFile() {
  if (!made_ || committed_) return;
  std::string ignored;
  if (file_.IsOpen()) file_.Close(ignored);
  std::error_code ignoredCode;
  fs::remove(temporary_, ignoredCode);
  os::Unregister(interruptRegistration_);
}

bool AtomicFile::Open(std::string& error) {
  temporary_ = MakeBeside(
      path_,
      [this](const fs::path& candidate, std::string& reason) { return os::CreateNewFile(candidate, file_, reason); },
      error);
  if (temporary_.empty()) return false;
  made_ = true;
  interruptRegistration_ = os::RemoveWhenInterrupted(temporary_);
  return true;
}

bool AtomicFile::Write(std::string_view bytes, std::string& error) {
  std::string reason;
  if (!file_.Write(bytes, reason)) {
    error = Utf8FromPath(path_) + ": cannot write: " + reason;
    return false;
  }
  return true;
}

bool AtomicFile::WriteAt(uint64_t offset, std::string_view bytes, std::string& error) {
  std::string reason;
  if (!file_.WriteAt(offset, bytes, reason)) {
    error = Utf8FromPath(path_) + ": cannot write: " + reason;
    return false;
  }
  return true;
}

bool AtomicFile::ReadAt(uint64_t offset, char* to, size_t size, std::string& error) {
  std::string reason;
  if (!file_.ReadAt(offset, to, size, reason)) {
    error = Utf8FromPath(path_) + ": cannot read back what was written: " + reason;
    return false;
  }
  return true;
}

bool AtomicFile::Truncate(uint64_t size, std::string& error) {
  std::string reason;
  if (!file_.Truncate(size, reason)) {
    error = Utf8FromPath(path_) + ": cannot write: " + reason;
    return false;
  }
  return true;
}

bool AtomicFile::Close(std::string& error) {
  std::string reason;
  // The file must still be the one under the temporary name, or what is renamed into place, or
  // read by another program, is somebody else's.
  if (!file_.IsNamedBy(temporary_)) {
    error = Utf8FromPath(path_) + ": cannot write: its temporary file " + Utf8FromPath(temporary_) +
            " was removed or replaced while it was written";
    file_.Close(reason);
    return false;
  }
  if (!file_.Close(reason)) {
    error = Utf8FromPath(path_) + ": cannot write: " + reason;
    return false;
  }
  return true;
}

bool AtomicFile::Commit(bool executable, std::string& error) {
  if (file_.IsOpen() && !Close(error)) return false;
  if (executable) AddExecuteBits(temporary_);
  std::error_code code;
  fs::rename(temporary_, path_, code);
  if (code) {
    error = Utf8FromPath(path_) + ": cannot write: " + code.message();
    return false;
  }
  committed_ = true;
  os::Unregister(interruptRegistration_);
  return true;
}

StagedFile::StagedFile(const fs::path& path) : path_(path) {}

StagedFile::~StagedFile() {
  if (!folder_.empty() && !committed_) Remove();
}

// The file, then the folder, each by its name: on Windows the console handler may be removing them
// at the same moment, and a folder held open here for a listing could not be removed there. What
// could not be removed stays registered for the interrupt clean-up.
void StagedFile::Remove() {
  std::error_code ignored;
  fs::remove(staged_, ignored);
  if (!fs::remove(folder_, ignored) && fs::exists(folder_, ignored)) fs::remove_all(folder_, ignored);
  if (fs::exists(folder_, ignored)) return;
  os::Unregister(fileRegistration_);
  os::Unregister(folderRegistration_);
}

bool StagedFile::Open(std::string& error) {
  folder_ = MakeBeside(path_, &os::CreateNewFolder, error);
  if (folder_.empty()) return false;
  staged_ = folder_ / path_.filename();
  folderRegistration_ = os::RemoveWhenInterrupted(folder_);
  fileRegistration_ = os::RemoveWhenInterrupted(staged_);
  return true;
}

bool StagedFile::Commit(bool executable, std::string& error) {
  if (executable) AddExecuteBits(staged_);
  std::error_code code;
  fs::rename(staged_, path_, code);
  if (code) {
    error = Utf8FromPath(path_) + ": cannot write: " + code.message();
    return false;
  }
  committed_ = true;
  Remove();
  return true;
}

}  // namespace onesetup::fileio
