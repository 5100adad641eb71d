// Whole-file reads and all-or-nothing writes for the builder, and paths as UTF-8 texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pack/system.h"

namespace onesetup::fileio {

// Paths to and from the UTF-8 of manifests, messages and the command line: a plain std::string would
// be taken in the ANSI code page on Windows.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// The file's bytes, or nothing with `error` saying why.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string& error);

// Called with the number of bytes written so far.
using WriteProgress = std::function<void(uint64_t written)>;

// Writes `bytes` to a temporary name beside `path` and renames it into place, so that a failure
// never leaves a partial file at `path`. `executable` sets the execute bits where that means something.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool executable,
                         std::string& error);
// The same for a file made of `pieces` one after the other, none of them copied.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces, bool executable,
                         std::string& error, const WriteProgress& progress = {});

// A file written under a temporary name beside `path` and renamed into place by Commit; until then
// nothing is at `path`. The temporary name is new for each file ("NAME.k3x9qa.partial", made with
// exclusive creation and written through what that creation opened), so two writers of one output
// never share it. Without Commit the temporary file is removed, also when the process is ended by
// SIGINT, SIGTERM or SIGHUP.
class AtomicFile {
 public:
  explicit AtomicFile(const std::filesystem::path& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Each false with `error` naming the file.
  bool Open(std::string& error);
  bool Write(std::string_view bytes, std::string& error);
  // Overwrites bytes already written (a header field filled in last).
  bool WriteAt(uint64_t offset, std::string_view bytes, std::string& error);
  // Reads back bytes written (not from two threads at once), and cuts the file short.
  bool ReadAt(uint64_t offset, char* to, size_t size, std::string& error);
  bool Truncate(uint64_t size, std::string& error);
  // Ends the writing; the file stays under its temporary name, for another program to read.
  bool Close(std::string& error);
  bool Commit(bool executable, std::string& error);
  const std::filesystem::path& TemporaryPath() const { return temporary_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  os::OutputFile file_;
  int interruptRegistration_ = -1;
  bool made_ = false;
  bool committed_ = false;
};

// A file that another program writes by its name, in a new folder of its own beside `path`
// ("NAME.k3x9qa.partial/NAME"; see os::CreateNewFolder for who may enter it, and so put something
// under that name), renamed into place by Commit; until then nothing is at `path`. Without Commit
// the folder is removed with the file, also when the process is ended by SIGINT, SIGTERM or SIGHUP
// (Ctrl+C on Windows), after the program that writes it.
class StagedFile {
 public:
  explicit StagedFile(const std::filesystem::path& path);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Makes the folder; the file is not made. False with `error` naming the file.
  bool Open(std::string& error);
  // Where the other program writes.
  const std::filesystem::path& StagedPath() const { return staged_; }
  bool Commit(bool executable, std::string& error);

 private:
  void Remove();

  std::filesystem::path path_;
  std::filesystem::path folder_;
  std::filesystem::path staged_;
  int folderRegistration_ = -1;
  int fileRegistration_ = -1;
  bool committed_ = false;
};

}  // namespace onesetup::fileio
