#include "pack/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace onesetup::fileio {

namespace fs = std::filesystem;

std::optional<std::string> ReadWholeFile(const fs::path& path, std::string& error) {
  std::error_code code;
  if (fs::is_directory(path, code)) {
    error = path.string() + ": is a folder, not a file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path.string() + ": cannot open: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) bytes.resize(static_cast<size_t>(size));
  if (size < 0 || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    error = path.string() + ": cannot read";
    return std::nullopt;
  }
  return bytes;
}

bool WriteFileAtomically(const fs::path& path, std::string_view bytes, bool executable, std::string& error) {
  fs::path temporary = path;
  temporary += ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = path.string() + ": cannot write: " + std::strerror(errno);
      return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      error = path.string() + ": cannot write (disk full?)";
      return false;
    }
  }
  std::error_code code;
  if (executable) {
    fs::permissions(temporary, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, code);
  }
  fs::rename(temporary, path, code);
  if (code) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    error = path.string() + ": cannot write: " + code.message();
    return false;
  }
  return true;
}

}  // namespace onesetup::fileio
