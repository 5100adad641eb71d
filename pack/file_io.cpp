#include "pack/file_io.h"

#include <cerrno>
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

AtomicFile::AtomicFile(const fs::path& path) : path_(path) {}

AtomicFile::~AtomicFile() {
  if (!open_ || committed_) return;
  out_.close();
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  os::Unregister(interruptRegistration_);
}

bool AtomicFile::Open(std::string& error) {
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> letter(0, kLetters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string unique;
    for (int i = 0; i < 6; ++i) unique += kLetters[letter(random)];
    fs::path candidate = path_;
    candidate += "." + unique + ".partial";
    std::string reason;
    os::NewFile made = os::CreateNewFile(candidate, reason);
    if (made == os::NewFile::NameTaken) continue;
    if (made == os::NewFile::Failed) {
      error = Utf8FromPath(path_) + ": cannot write: " + reason;
      return false;
    }
    temporary_ = candidate;
    interruptRegistration_ = os::RemoveWhenInterrupted(temporary_);
    open_ = true;
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!out_) {
      error = Utf8FromPath(path_) + ": cannot write: " + std::strerror(errno);
      return false;
    }
    return true;
  }
  error = Utf8FromPath(path_) + ": cannot write: no free temporary name beside it";
  return false;
}

bool AtomicFile::Write(std::string_view bytes, std::string& error) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out_) {
    error = Utf8FromPath(path_) + ": cannot write (disk full?)";
    return false;
  }
  return true;
}

bool AtomicFile::WriteAt(uint64_t offset, std::string_view bytes, std::string& error) {
  std::streampos end = out_.tellp();
  out_.seekp(static_cast<std::streamoff>(offset));
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out_.seekp(end);
  if (!out_) {
    error = Utf8FromPath(path_) + ": cannot write";
    return false;
  }
  return true;
}

bool AtomicFile::Commit(bool executable, std::string& error) {
  out_.close();
  if (!out_) {
    error = Utf8FromPath(path_) + ": cannot write (disk full?)";
    return false;
  }
  std::error_code code;
  if (executable) {
    fs::permissions(temporary_, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, code);
  }
  fs::rename(temporary_, path_, code);
  if (code) {
    error = Utf8FromPath(path_) + ": cannot write: " + code.message();
    return false;
  }
  committed_ = true;
  os::Unregister(interruptRegistration_);
  return true;
}

}  // namespace onesetup::fileio
