// The few things the builder asks of its platform: the terminal, the arguments, memory, new files
// and the clean-up when the process is interrupted (one file per platform).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup::os {

// True when standard error is a terminal, where a progress bar may redraw its line.
bool StandardErrorIsTerminal();

// Columns of the terminal behind standard error, or 80 when unknown.
int Columns();

// The program's arguments as UTF-8 (Windows gives them in the ANSI code page through argv).
std::vector<std::string> Arguments(int argc, char** argv);

// The running program's own file (absolute, links resolved), or empty when the system does not say.
std::filesystem::path OwnExecutable();

// How an attempt to create a new file or folder ended.
enum class NewFile { Created, NameTaken, Failed };

// A file open for writing, made by CreateNewFile and written through what that creation opened
// (never opened again by its name); closed when it goes. Each false with `error` saying why.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const;
  bool Write(std::string_view bytes, std::string& error);
  // Overwrites bytes already written; the next Write still goes on at the end.
  bool WriteAt(uint64_t offset, std::string_view bytes, std::string& error);
  // Reads back `size` bytes written at `offset` into `to`: all of them, or false. Not to be called
  // from two threads at once.
  bool ReadAt(uint64_t offset, char* to, size_t size, std::string& error);
  // Cuts the file to its first `size` bytes; the next Write goes on from there.
  bool Truncate(uint64_t size, std::string& error);
  // Whether `path` still names this file (nobody renamed, removed or replaced it).
  bool IsNamedBy(const std::filesystem::path& path) const;
  bool Close(std::string& error);

 private:
  friend NewFile CreateNewFile(const std::filesystem::path&, OutputFile&, std::string&);
  intptr_t native_ = -1;  // the descriptor, or the handle's value on Windows
};

// Creates `path` as a new empty file open in `file`, never opening one that exists (O_EXCL,
// CREATE_NEW). Others may remove it while it is open (the interrupt clean-up below must). On
// Failed, `error` says why.
NewFile CreateNewFile(const std::filesystem::path& path, OutputFile& file, std::string& error);
// Creates `path` as a new folder: one that only this user can enter on POSIX systems; on Windows
// it takes the permissions of the folder it is made in.
NewFile CreateNewFolder(const std::filesystem::path& path, std::string& error);

// Files and folders removed when the process is interrupted (SIGINT, SIGTERM or SIGHUP; Ctrl+C or
// a closed console on Windows), for temporary files not yet renamed into place: files first, then
// the folders, which must then be empty. Programs started by RunProgram are ended, and waited
// for, before. Returns a registration to pass to Unregister, or -1 when too many are registered
// at once.
int RemoveWhenInterrupted(const std::filesystem::path& path);
void Unregister(int registration);

}  // namespace onesetup::os
