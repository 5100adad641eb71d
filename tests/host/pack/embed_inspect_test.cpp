// The builder's embed and inspect commands, run as the real program on the real stubs.
#include <gtest/gtest.h>

#include <sstream>

#include <algorithm>
#include <filesystem>

#include "core/package_format.h"
#include "core/package_writer.h"
#include "pack/image_limit.h"
#include "pack_test_support.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::RunPack;
using testing::RunShell;
using testing::TempFolder;
using testing::WriteFile;

// What the program wrote to either stream: the messages of a failing command go to stderr.
std::string Said(const Outcome& run) { return run.out + run.err; }

class PackCommand : public ::testing::Test {
 protected:
  TempFolder dir_;
};

PackageFields Fields() {
  PackageFields f{};
  f[static_cast<size_t>(PackageField::Archive)] = "PK archive bytes";
  f[static_cast<size_t>(PackageField::LicenseTitle)] = "\xD0\xED\xBF\xC9";  // 许可 in code page 936
  f[static_cast<size_t>(PackageField::LicenseText)] = "line one\r\nline two";
  f[static_cast<size_t>(PackageField::Icon)] = std::string_view("\0\0\1\0", 4);
  f[static_cast<size_t>(PackageField::SoftwareName)] = "Demo";
  f[static_cast<size_t>(PackageField::HelpPageUrl)] = "https://example.invalid/";
  return f;
}

TEST_F(PackCommand, EmbedThenInspectGivesBackEveryFieldOnBothStubs) {
  ByteSet package = ComposeSealedPackage(ComposeInstallData(Fields()));
  WriteFile(dir_ / "package.bin", package);
  for (const char* preset : {"windows", "windows64"}) {
    fs::path stub = testing::BuiltStub(preset);
    SCOPED_TRACE(stub.string());
    if (!fs::exists(stub)) GTEST_SKIP() << "build the windows presets first: " << stub;
    fs::path out = dir_ / "setup.exe";
    Outcome embed = RunPack({"embed", (dir_ / "package.bin").string(), "-o", out.string(), "--stub", stub.string()});
    ASSERT_EQ(embed.exitCode, 0) << Said(embed);

    Outcome inspect = RunPack({"inspect", out.string()});
    EXPECT_EQ(inspect.exitCode, 0) << Said(inspect);
    EXPECT_NE(inspect.out.find("seal: matches"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("license_title: 许可\n"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("license_text: line one\\r\\nline two\n"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("archive: 16 bytes"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("icon: 4 bytes"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("software_name: Demo\n"), std::string::npos) << inspect.out;
    EXPECT_EQ(RunPack({"inspect", out.string(), "--field", "license_text"}).out, "line one\r\nline two");

    // A real reader of PE files we did not write accepts the result and sees the new section.
    std::string objdump = std::string(preset) == "windows" ? "i686-w64-mingw32-objdump" : "x86_64-w64-mingw32-objdump";
    Outcome headers = RunShell(objdump + " -h " + testing::Quote(out.string()));
    EXPECT_EQ(headers.exitCode, 0) << headers.out;
    EXPECT_NE(headers.out.find(".onepkg"), std::string::npos) << headers.out;
    EXPECT_NE(headers.out.find("READONLY, DATA"), std::string::npos) << headers.out;
  }
}

// The package follows the image in the file: the loader maps the stub's image and one small
// section whatever the package's size, and the section names where the package's bytes are.
TEST_F(PackCommand, ThePackageFollowsTheImageWhateverItsSize) {
  fs::path stub = testing::BuiltStub("windows");
  if (!fs::exists(stub)) GTEST_SKIP() << "build the windows preset first: " << stub;
  std::vector<uint32_t> imageSizes;
  for (size_t archiveSize : {size_t{16}, size_t{3} << 20}) {
    PackageFields fields = Fields();
    std::string archive(archiveSize, 'z');
    fields[static_cast<size_t>(PackageField::Archive)] = archive;
    ByteSet package = ComposeSealedPackage(ComposeInstallData(fields));
    WriteFile(dir_ / "package.bin", package);
    fs::path out = dir_ / "setup.exe";
    ASSERT_EQ(RunPack({"embed", "-q", (dir_ / "package.bin").string(), "-o", out.string(), "--stub", stub.string()})
                  .exitCode,
              0);
    std::string file = testing::ReadFile(out);
    // Read with Python's own parsing of the headers: the section's size and its three numbers.
    Outcome read = RunShell("/usr/bin/python3 -c 'import pefile,struct,sys; p=pefile.PE(sys.argv[1]); "
                            "s=[s for s in p.sections if s.Name.rstrip(b\"\\0\")==b\".onepkg\"][0]; "
                            "d=s.get_data()[:24]; print(p.OPTIONAL_HEADER.SizeOfImage, s.Misc_VirtualSize, "
                            "*struct.unpack(\"<IIQQ\", d))' " +
                            testing::Quote(out.string()));
    ASSERT_EQ(read.exitCode, 0) << Said(read);
    std::istringstream numbers(read.out);
    uint64_t imageSize = 0, sectionSize = 0, tag = 0, reserved = 0, offset = 0, length = 0;
    numbers >> imageSize >> sectionSize >> tag >> reserved >> offset >> length;
    EXPECT_EQ(sectionSize, 24u);
    EXPECT_EQ(tag, 2u);
    EXPECT_EQ(reserved, 0u);
    EXPECT_EQ(length, package.size());
    ASSERT_EQ(offset + length, file.size());
    EXPECT_EQ(file.substr(offset), package);
    imageSizes.push_back(static_cast<uint32_t>(imageSize));
    EXPECT_EQ(RunPack({"inspect", out.string(), "--field", "software_name"}).out, "Demo");
  }
  EXPECT_EQ(imageSizes[0], imageSizes[1]);
}

// A package that makes the installer file one page larger than the limit is refused before
// anything is written; the message names the limit.
TEST_F(PackCommand, EmbedRefusesAFilePastTheLimit) {
  fs::path stub = testing::StubFor(dir_);
  uint64_t size = kLargestInstallerFile + 4096 - testing::PackageStartIn(stub);
  testing::WriteSparseFile(dir_ / "package.bin", size);
  fs::create_directories(dir_ / "out");
  Outcome embed = RunPack(
      {"embed", (dir_ / "package.bin").string(), "-o", (dir_ / "out/setup.exe").string(), "--stub", stub.string()});
  EXPECT_EQ(embed.exitCode, 1) << Said(embed);
  EXPECT_EQ(embed.err.rfind("onesetup-pack: the package of ", 0), 0u) << embed.err;
  EXPECT_NE(embed.err.find(" needs a file of 3.98 GiB (" + std::to_string(kLargestInstallerFile + 4096) +
                           " bytes); the largest installer file is 3.98 GiB (" + std::to_string(kLargestInstallerFile) +
                           " bytes)"),
            std::string::npos)
      << embed.err;
  EXPECT_EQ(std::count(embed.err.begin(), embed.err.end(), '\n'), 1) << embed.err;
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(PackCommand, InspectSaysWhatIsWrong) {
  fs::path stub = testing::BuiltStub("windows64");
  if (!fs::exists(stub)) GTEST_SKIP() << "build the windows64 preset first";
  ByteSet installData = ComposeInstallData(Fields());
  ByteSet damaged = ComposeSealedPackage(installData);
  damaged[20] ^= 1;
  WriteFile(dir_ / "damaged.bin", damaged);
  ASSERT_EQ(RunPack({"embed", "-q", (dir_ / "damaged.bin").string(), "-o", (dir_ / "damaged.exe").string(), "--stub",
                     stub.string()})
                .exitCode,
            0);
  Outcome bad = RunPack({"inspect", (dir_ / "damaged.exe").string()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(Said(bad).find("DOES NOT MATCH"), std::string::npos) << Said(bad);

  Outcome bare = RunPack({"inspect", stub.string()});
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_NE(Said(bare).find("not an installer"), std::string::npos) << Said(bare);

  WriteFile(dir_ / "text.txt", "hello");
  Outcome text = RunPack({"inspect", (dir_ / "text.txt").string()});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_NE(Said(text).find("not an installer"), std::string::npos) << Said(text);
}

// --require-signature fails an unsigned installer in every form of `inspect`, with the one line
// that says why; the output is given all the same.
TEST_F(PackCommand, RequireSignatureFailsAnUnsignedInstallerInEveryForm) {
  fs::path stub = testing::StubFor(dir_);
  WriteFile(dir_ / "package.bin", ComposeSealedPackage(ComposeInstallData(Fields())));
  std::string installer = (dir_ / "setup.exe").string();
  ASSERT_EQ(RunPack({"embed", "-q", (dir_ / "package.bin").string(), "-o", installer, "--stub", stub.string()}).exitCode,
            0);
  struct Case {
    std::vector<std::string> form;
    std::string shown;  // the start of what stdout shows
  } cases[] = {
      {{}, "installer: "},
      {{"--json"}, "{\n"},
      {{"--field", "software_name"}, "Demo"},
      {{"--field", "archive"}, "PK archive bytes"},
      {{"--field", "license_text"}, "line one\r\nline two"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"inspect", installer};
    arguments.insert(arguments.end(), c.form.begin(), c.form.end());
    SCOPED_TRACE(c.form.empty() ? "plain" : c.form.back());
    Outcome free = RunPack(arguments);
    EXPECT_EQ(free.exitCode, 0) << free.err;
    arguments.push_back("--require-signature");
    Outcome required = RunPack(arguments);
    EXPECT_EQ(required.exitCode, 1);
    EXPECT_EQ(required.out.rfind(c.shown, 0), 0u) << required.out;
    // The plain form warns first that the installer would refuse this archive.
    std::string line = "onesetup-pack: " + installer + ": not signed (--require-signature)\n";
    EXPECT_TRUE(required.err.size() >= line.size() && required.err.substr(required.err.size() - line.size()) == line)
        << required.err;
  }
}

// `inspect --json` writes valid UTF-8 whatever the installer's file name holds: a name that is not
// UTF-8 is shown with U+FFFD and given as the bytes of its path in hexadecimal too; a UTF-8 name
// has no bytes.
TEST_F(PackCommand, InspectJsonIsValidUtf8ForAnyFileName) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "SKIPPED: needs /usr/bin/python3";
  fs::path stub = testing::StubFor(dir_);
  WriteFile(dir_ / "package.bin", ComposeSealedPackage(ComposeInstallData(Fields())));
  // Python decodes the output strictly as UTF-8 and reads the JSON from it.
  std::string script =
      "import json, sys\n"
      "d = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8', 'strict'))\n"
      "given = d.get('installer_bytes')\n"
      "name = bytes.fromhex(given).rsplit(b'/', 1)[1].hex() if given else '-'\n"
      "line = d['installer'].rsplit('/', 1)[1] + ' ' + name + '\\n'\n"
      "sys.stdout.buffer.write(line.encode('utf-8'))\n";
  WriteFile(dir_ / "read.py", script);
  struct Case {
    std::string name, installer, bytes;
  } cases[] = {
      {"bad\xFFname.exe", "bad\uFFFDname.exe", "626164ff6e616d652e657865"},
      {"\xC8\xED\xBC\xFE.exe", "\uFFFD\uFFFD\uFFFD\uFFFD.exe", "c8edbcfe2e657865"},  // 软件 in code page 936
      {"\xE5\xAE\x89\xE8.exe", "安\uFFFD.exe", "e5ae89e82e657865"},  // cut inside a character
      {"安装.exe", "安装.exe", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string installer = (dir_ / c.name).string();
    ASSERT_EQ(
        RunPack({"embed", "-q", (dir_ / "package.bin").string(), "-o", installer, "--stub", stub.string()}).exitCode,
        0);
    Outcome json = RunPack({"inspect", installer, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    WriteFile(dir_ / "inspect.json", json.out);
    Outcome read = RunShell("/usr/bin/python3 " + testing::Quote((dir_ / "read.py").string()) + " " +
                            testing::Quote((dir_ / "inspect.json").string()));
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, c.installer + " " + c.bytes + "\n");
  }
}

TEST_F(PackCommand, EmbedErrorsLeaveNoOutput) {
  WriteFile(dir_ / "package.bin", "bytes");
  WriteFile(dir_ / "notpe.exe", std::string(2000, 'x'));
  fs::path out = dir_ / "out.exe";
  std::string package = (dir_ / "package.bin").string();
  std::string missingPackage = (dir_ / "missing.bin").string(), notPe = (dir_ / "notpe.exe").string();
  std::string missingStub = (dir_ / "nostub.exe").string(), deepOut = (dir_ / "no" / "such" / "out.exe").string();
  struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
  } cases[] = {
      {"missing package", {"embed", missingPackage, "-o", out.string()}, 1, "cannot open"},
      {"stub not a PE", {"embed", package, "-o", out.string(), "--stub", notPe}, 1, "not a Windows executable"},
      {"missing stub", {"embed", package, "-o", out.string(), "--stub", missingStub}, 1, "cannot open"},
      {"output folder missing", {"embed", package, "-o", deepOut}, 1, "cannot write"},
      {"no output option", {"embed", package}, 2, "output"},
      {"no subcommand", {}, 2, ""},
  };
  for (const auto& c : cases) {
    Outcome run = RunPack(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << Said(run);
    EXPECT_NE(Said(run).find(c.message), std::string::npos) << c.name << ": " << Said(run);
    EXPECT_FALSE(fs::exists(out)) << c.name;
    EXPECT_FALSE(fs::exists(out.string() + ".partial")) << c.name;
  }
}

}  // namespace
}  // namespace onesetup
