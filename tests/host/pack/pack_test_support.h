// Helpers of the builder's host tests (one library for all of them): temporary folders, files, a
// tiny stub and the real ones, and running the real onesetup-pack program and outside tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, making its folders; relative paths are UTF-8.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

// A small valid 32-bit PE image with one code section and room for more section headers: a stub
// for tests that do not need one that runs.
std::string MinimalStub();

// The real stub of a windows preset ("windows", "windows64") in this tree's build folder; it
// exists only when that preset has been built.
std::filesystem::path BuiltStub(std::string_view preset);

// The stub to build with: the real i686 stub when it is built, else a minimal one written to `folder`.
std::filesystem::path StubFor(const TempFolder& folder);

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs onesetup-pack with `arguments`, with `environment` ("NAME=value") added.
Outcome RunPack(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
// The shell command that runs `program` (onesetup-pack unless given) with `arguments`, each quoted.
std::string PackCommandLine(const std::vector<std::string>& arguments, std::string_view program = ONESETUP_PACK_EXE);
// Runs a shell command line; stdout and stderr are captured.
Outcome RunShell(const std::string& command);
std::string Quote(std::string_view text);
// Whether a program of that name is on the PATH (for tests that need an outside tool and say
// SKIPPED without it).
bool HaveProgram(std::string_view name);

// Field lines of `inspect` output ("key: value").
std::string InspectLine(const std::string& inspectOutput, std::string_view key);

// A file of `size` zero bytes that takes no room on disk (a hole), for payloads near the size limit.
void WriteSparseFile(const std::filesystem::path& path, uint64_t size);

// Where the package starts in the file of an installer made from the stub at `stub`.
uint64_t PackageStartIn(const std::filesystem::path& stub);

// A 16 x 16, 32-bit ICO file and a 4 x 6, 24-bit BMP file.
std::string SampleIcon();
std::string SampleBmp();
// An ICO file of `count` 32-bit images of growing size from `firstSize`, each filled with its own
// byte: with 3 images from 64, too large for the real stubs' resource sections.
std::string IconFile(int count, int firstSize);

// In `folder`: a throwaway certificate authority (ca.pem) and a code-signing certificate it issued
// with its key in signer.p12, protected by the password in password.txt. Needs openssl.
Outcome MakeThrowawaySigner(const std::filesystem::path& folder);

}  // namespace onesetup::testing
