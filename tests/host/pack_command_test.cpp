// The builder's embed and inspect commands, run as the real program on the real stubs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/package_writer.h"
#include "pack/codepage.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;

// The result of one shell command: its exit status, or -1 when it could not be started or did not
// exit normally.
struct CommandRun {
  int exitCode;
  std::string out;  // stdout and stderr together
};

// Runs the command through the shell with stderr redirected into the same pipe, so error messages
// can be searched the same way as normal output.
CommandRun RunCommand(const std::string& command) {
  CommandRun run{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // If popen fails, the run keeps exit code -1 and empty output, which no expectation of exit code
  // 0, 1 or 2 accepts.
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int status = pclose(pipe);
  // A command killed by a signal also gives -1, so it can never pass for a normal exit.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  // Binary mode with an explicit size keeps zero bytes and writes CR LF unchanged.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class PackCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps runs of separate test processes in separate folders;
    // TearDown removes the folder with everything the commands wrote into it.
    dir_ = fs::temp_directory_path() / ("onesetup-pack-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Joins the builder program's path and the arguments into one shell line; the paths are joined
  // unquoted, so they must hold no spaces.
  std::string Pack(const std::string& arguments) { return std::string(ONESETUP_PACK_EXE) + " " + arguments; }
  fs::path dir_;
};

PackageFields Fields() {
  PackageFields f{};
  f[static_cast<size_t>(PackageField::Archive)] = "PK archive bytes";
  f[static_cast<size_t>(PackageField::LicenseTitle)] = "\xD0\xED\xBF\xC9";  // 许可 in code page 936
  f[static_cast<size_t>(PackageField::LicenseText)] = "line one\r\nline two";
  // The explicit length keeps all four bytes, zeros included; built from the C string alone it
  // would be empty, and inspect must report 4 bytes.
  f[static_cast<size_t>(PackageField::Icon)] = std::string_view("\0\0\1\0", 4);
  f[static_cast<size_t>(PackageField::SoftwareName)] = "Demo";
  f[static_cast<size_t>(PackageField::HelpPageUrl)] = "https://example.invalid/";
  return f;
}

TEST_F(PackCommand, EmbedThenInspectGivesBackEveryFieldOnBothStubs) {
  // The package is built in-process with the library writer and then embedded by the real program,
  // so the test holds the two to the same format.
  ByteSet package = ComposeSealedPackage(ComposeInstallData(Fields()));
  WriteFile(dir_ / "package.bin", package);
  // The same package goes into both stubs; a missing stub skips the whole test, not just that pass
  // of the loop.
  for (const char* stub : {ONESETUP_STUB_I686, ONESETUP_STUB_X64}) {
    SCOPED_TRACE(stub);
    if (!fs::exists(stub)) GTEST_SKIP() << "build the windows presets first: " << stub;
    fs::path out = dir_ / "setup.exe";
    CommandRun embed = RunCommand(Pack("embed " + (dir_ / "package.bin").string() + " -o " + out.string() + " --stub " + stub));
    ASSERT_EQ(embed.exitCode, 0) << embed.out;

    CommandRun inspect = RunCommand(Pack("inspect " + out.string()));
    EXPECT_EQ(inspect.exitCode, 0) << inspect.out;
    EXPECT_NE(inspect.out.find("seal: matches"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("license_title: 许可\n"), std::string::npos) << inspect.out;
    // inspect shows carriage return and line feed as the escapes \r and \n, while --field below
    // prints the raw bytes with no trailing newline, which the exact comparison requires.
    EXPECT_NE(inspect.out.find("license_text: line one\\r\\nline two\n"), std::string::npos) << inspect.out;
    // 16 is the length of "PK archive bytes".
    EXPECT_NE(inspect.out.find("archive: 16 bytes"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("icon: 4 bytes"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("software_name: Demo\n"), std::string::npos) << inspect.out;
    EXPECT_EQ(RunCommand(Pack("inspect " + out.string() + " --field license_text")).out, "line one\r\nline two");

    // A real reader of PE files we did not write accepts the result and sees the new section.
    std::string objdump = std::string(stub) == ONESETUP_STUB_I686 ? "i686-w64-mingw32-objdump" : "x86_64-w64-mingw32-objdump";
    // objdump -h lists the section headers; the new section must be named .onepkg and flagged as
    // read-only data.
    CommandRun headers = RunCommand(objdump + " -h " + out.string());
    EXPECT_EQ(headers.exitCode, 0) << headers.out;
    EXPECT_NE(headers.out.find(".onepkg"), std::string::npos) << headers.out;
    EXPECT_NE(headers.out.find("READONLY, DATA"), std::string::npos) << headers.out;
  }
}

TEST_F(PackCommand, InspectSaysWhatIsWrong) {
  if (!fs::exists(ONESETUP_STUB_X64)) GTEST_SKIP() << "build the windows64 preset first";
  ByteSet installData = ComposeInstallData(Fields());
  ByteSet damaged = ComposeSealedPackage(installData);
  // Flipping one bit leaves the package well formed but its seal wrong; embed still exits with 0,
  // so the damage shows only when inspect checks the seal.
  damaged[20] ^= 1;
  WriteFile(dir_ / "damaged.bin", damaged);
  ASSERT_EQ(RunCommand(Pack("embed -q " + (dir_ / "damaged.bin").string() + " -o " + (dir_ / "damaged.exe").string() +
                            " --stub " + ONESETUP_STUB_X64)).exitCode, 0);
  CommandRun bad = RunCommand(Pack("inspect " + (dir_ / "damaged.exe").string()));
  // A seal mismatch, a stub with no package and a file that is no executable all exit with 1, each
  // with its own message.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.out.find("DOES NOT MATCH"), std::string::npos) << bad.out;

  CommandRun bare = RunCommand(Pack(std::string("inspect ") + ONESETUP_STUB_X64));
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_NE(bare.out.find("not an installer"), std::string::npos) << bare.out;

  WriteFile(dir_ / "text.txt", "hello");
  CommandRun text = RunCommand(Pack("inspect " + (dir_ / "text.txt").string()));
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_NE(text.out.find("not an installer"), std::string::npos) << text.out;
}

TEST_F(PackCommand, EmbedErrorsLeaveNoOutput) {
  WriteFile(dir_ / "package.bin", "bytes");
  // 2000 bytes of 'x' make a readable file with no executable header, which embed must refuse as
  // not a Windows executable.
  WriteFile(dir_ / "notpe.exe", std::string(2000, 'x'));
  fs::path out = dir_ / "out.exe";
  std::string package = (dir_ / "package.bin").string();
  // Failures while running exit with 1 and usage errors with 2; no case may leave the output file
  // or its .partial file behind.
  struct {
    const char* name;
    std::string arguments;
    int exitCode;
    const char* message;
  } cases[] = {
      {"missing package", "embed " + (dir_ / "missing.bin").string() + " -o " + out.string(), 1, "cannot open"},
      {"stub not a PE", "embed " + package + " -o " + out.string() + " --stub " + (dir_ / "notpe.exe").string(), 1,
       "not a Windows executable"},
      {"missing stub", "embed " + package + " -o " + out.string() + " --stub " + (dir_ / "nostub.exe").string(), 1,
       "cannot open"},
      {"output folder missing", "embed " + package + " -o " + (dir_ / "no" / "such" / "out.exe").string(), 1,
       "cannot write"},
      {"no output option", "embed " + package, 2, "output"},
      {"no subcommand", "", 2, ""},
  };
  for (const auto& c : cases) {
    CommandRun run = RunCommand(Pack(c.arguments));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.out;
    // An empty message always matches, since searching for an empty string finds it at 0, so the
    // no-subcommand case checks only its exit code.
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.name << ": " << run.out;
    EXPECT_FALSE(fs::exists(out)) << c.name;
    EXPECT_FALSE(fs::exists(out.string() + ".partial")) << c.name;
  }
}

}  // namespace
}  // namespace onesetup
