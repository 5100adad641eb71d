// Solid archives (compression = "lzma") built by the real onesetup-pack: read back by outside
// tools (xz, unzip, Python's zipfile), by `inspect`, and damaged streams that `inspect` refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "core/package_format.h"
#include "core/package_reader.h"
#include "core/package_writer.h"
#include "pack/installer_image.h"
#include "pack/xz_stream.h"
#include "pack/zip_writer.h"
#include "pack_test_support.h"
#include "tests/host/install/xz_rule_cases.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::Quote;
using testing::ReadFile;
using testing::RunPack;
using testing::RunShell;
using testing::TempFolder;
using testing::WriteFile;

constexpr char kPython[] = "/usr/bin/python3";

// The header of a little-endian x86-64 ELF file.
std::string ElfX86_64() {
  std::string elf(64, '\0');
  elf.replace(0, 4,
              std::string_view("\x7F"
                               "ELF"));
  elf[4] = 2;   // 64-bit
  elf[5] = 1;   // little-endian
  elf[6] = 1;   // version
  elf[16] = 3;  // shared object
  elf[18] = 62;
  return elf;
}

// Machine code after `header`: calls of one function from everywhere, whose relative addresses
// the x86 filter turns into one absolute address.
std::string Calls(std::string header, int count) {
  constexpr uint32_t kTarget = 0x400000;
  for (int i = 0; i < count; ++i) {
    uint32_t relative = kTarget - static_cast<uint32_t>(header.size() + 5);
    header += '\xE8';
    for (int k = 0; k < 4; ++k) header += static_cast<char>(relative >> (8 * k));
    header += std::string("\x89\xC7\x85\xC0\x74", 5) + static_cast<char>(i % 7);
  }
  return header;
}

std::string Text(size_t size, std::string_view word) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += std::string(word) + " " + std::to_string(i % 613) + "\r\n";
  text.resize(size);
  return text;
}

struct PayloadFile {
  std::string name;  // in the archive, UTF-8
  std::string bytes;
};

// Every file of the payload in the solid order: the files that are not x86 code by lower-cased
// extension and name (no extension first; "README.TXT" is a .txt file; "app.exe" starts with MZ but
// is no PE image), then the x86 code (a PE image, an ELF file) likewise.
std::vector<PayloadFile> SolidPayload() {
  return {
      {"演示软件/LICENSE", "licence\n"},
      {"演示软件/app.exe", std::string("MZ\x90\0\3\0\0\0", 8) + std::string(3000, '\x11')},
      {"演示软件/README.TXT", "read me\r\n"},
      {"演示软件/data/big.txt", Text(300000, "row")},
      {"演示软件/docs/使用说明.txt", "说明\r\n"},
      {"演示软件/bin/tool.dll", Calls(testing::MinimalStub(), 2000)},
      {"演示软件/bin/libx.so", Calls(ElfX86_64(), 2000)},
  };
}

const char* const kSolidFolders[] = {"演示软件/", "演示软件/bin/", "演示软件/data/", "演示软件/data/empty/",
                                     "演示软件/docs/"};

// The filter chains of the blocks of an .xz file, as xz lists them ("--x86 --lzma2=dict=64KiB").
std::vector<std::string> ChainsOf(const std::string& file) {
  Outcome list = RunShell("xz --robot --list -vv " + Quote(file));
  EXPECT_EQ(list.exitCode, 0) << list.err;
  std::vector<std::string> chains;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("stream\t", 0) == 0) {
      EXPECT_EQ(line.substr(0, 9), "stream\t1\t") << "one stream";
    }
    if (line.rfind("block\t", 0) == 0) chains.push_back(line.substr(line.rfind('\t') + 1));
  }
  return chains;
}

class SolidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = testing::StubFor(folder_);
    WriteFile(folder_ / "setup.toml",
              "software_name = \"演示软件\"\npayload = \"payload\"\ncompression = \"lzma\"\n"
              "shortcut = { target = \"演示软件\\\\app.exe\" }\n");
    for (const PayloadFile& file : SolidPayload()) WriteFile(folder_ / ("payload/" + file.name), file.bytes);
    fs::create_directories(folder_ / "payload/演示软件/data/empty");
    fs::create_directories(folder_ / "out");
  }

  Outcome Build(const std::string& output, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"build",       (folder_ / "setup.toml").string(), "-o", output, "--stub",
                                       stub_.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunPack(arguments, {"SOURCE_DATE_EPOCH=1700000000"});
  }
  std::string Out(std::string_view name) const { return (folder_ / "out" / name).string(); }

  TempFolder folder_;
  fs::path stub_;
};

// The archive field is one .xz stream (the last block, the x86 code, with the x86 filter, no
// dictionary over 64 MiB) of a zip that xz, unzip and Python's zipfile read: every entry stored,
// without data descriptor, byte-exact, in the solid order, the first one at offset 0. `inspect`
// says the same.
TEST_F(SolidTest, OutsideToolsAndInspectReadTheStoredZipInOneXzStream) {
  if (!testing::HaveProgram("xz") || !testing::HaveProgram("unzip") || !fs::exists(kPython))
    GTEST_SKIP() << "SKIPPED: needs xz, unzip and " << kPython;
  Outcome build = Build(Out("setup.exe"));
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_TRUE(std::regex_search(build.out, std::regex(R"(, [0-9.]+ % \(lzma, solid\)\n$)"))) << build.out;
  std::string field = Out("field.xz"), inner = Out("inner.zip");
  WriteFile(field, RunPack({"inspect", Out("setup.exe"), "--field", "archive"}).out);

  std::vector<std::string> chains = ChainsOf(field);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0], "--lzma2=dict=384KiB") << "the other files' block";
  EXPECT_EQ(chains[1], "--x86 --lzma2=dict=48KiB") << "the x86 code's block";

  Outcome unzip = RunShell("xz -dc " + Quote(field) + " > " + Quote(inner) + " && unzip -tq " + Quote(inner));
  ASSERT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;

  std::string script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], metadata_encoding="cp936")
for info in z.infolist():
    print(info.filename, info.compress_type, info.flag_bits, info.header_offset if info is z.infolist()[0] else "-",
          zipfile.crc32(z.read(info)))
)";
  Outcome python = RunShell(std::string(kPython) + " -c " + Quote(script) + " " + Quote(inner));
  ASSERT_EQ(python.exitCode, 0) << python.err;
  std::string expected;
  for (const char* folder : kSolidFolders)
    expected += std::string(folder) + " 0 0 " + (expected.empty() ? "0" : "-") + " 0\n";
  for (const PayloadFile& file : SolidPayload())
    expected += file.name + " 0 0 - " + std::to_string(zip::Crc32(file.bytes)) + "\n";
  EXPECT_EQ(python.out, expected);

  Outcome inspect = RunPack({"inspect", Out("setup.exe")});
  ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
  EXPECT_EQ(inspect.err, "");
  size_t archiveSize = fs::file_size(field), storedSize = fs::file_size(inner);
  EXPECT_NE(inspect.out.find("archive method: lzma, solid (.xz stream, check CRC64, 2 blocks)\n"
                             "  block 1: LZMA2, dictionary 384 KiB: "),
            std::string::npos)
      << inspect.out;
  EXPECT_NE(inspect.out.find("  block 2: x86 + LZMA2, dictionary 48 KiB: "), std::string::npos) << inspect.out;
  char sizes[160];
  std::snprintf(sizes, sizeof sizes, "archive size: %zu bytes compressed, %zu bytes uncompressed, ratio %.1f %%\n",
                archiveSize, storedSize, 100.0 * archiveSize / storedSize);
  EXPECT_NE(inspect.out.find(sizes), std::string::npos) << inspect.out;
  std::string entries = inspect.out.substr(inspect.out.find("archive entries: 12 (5 folders, 7 files, "));
  std::regex entry(R"(\n  (folder|stored) +\d+ +\d+  [0-9a-f]{8}  (\S+))");
  std::string names;
  for (std::sregex_iterator it(entries.begin(), entries.end(), entry), end; it != end; ++it)
    names += (*it)[2].str() + " ";
  std::string expectedNames;
  for (const char* folder : kSolidFolders) expectedNames += std::string(folder) + " ";
  for (const PayloadFile& file : SolidPayload()) expectedNames += file.name + " ";
  EXPECT_EQ(names, expectedNames) << inspect.out;
}

// Code that the x86 filter does not make smaller (here: text after the headers) is compressed
// without it.
TEST_F(SolidTest, CodeTheFilterDoesNotHelpGoesWithoutIt) {
  if (!testing::HaveProgram("xz")) GTEST_SKIP() << "SKIPPED: needs xz";
  WriteFile(folder_ / "payload/演示软件/bin/tool.dll", testing::MinimalStub() + Text(20000, "code"));
  WriteFile(folder_ / "payload/演示软件/bin/libx.so", ElfX86_64() + Text(20000, "code"));
  ASSERT_EQ(Build(Out("setup.exe")).exitCode, 0);
  WriteFile(Out("field.xz"), RunPack({"inspect", Out("setup.exe"), "--field", "archive"}).out);
  std::vector<std::string> chains = ChainsOf(Out("field.xz"));
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[1].find("--x86"), std::string::npos) << chains[1];
}

// Same inputs, same bytes: twice, and with one thread or two for the two blocks.
TEST_F(SolidTest, SameInputsGiveIdenticalBytesWithAnyNumberOfThreads) {
  for (const char* name : {"a.exe", "b.exe"}) ASSERT_EQ(Build(Out(name)).exitCode, 0);
  ASSERT_EQ(Build(Out("j1.exe"), {"-j", "1"}).exitCode, 0);
  ASSERT_EQ(Build(Out("j2.exe"), {"-j", "2"}).exitCode, 0);
  std::string a = ReadFile(Out("a.exe"));
  EXPECT_EQ(a, ReadFile(Out("b.exe")));
  EXPECT_EQ(a, ReadFile(Out("j1.exe")));
  EXPECT_EQ(a, ReadFile(Out("j2.exe")));
}

// The threads follow the memory limit: all that are asked for under a roomy limit, one under a
// limit that not even one encoder fits (said with --verbose, the build still made), and the same
// bytes either way; a limit of another form is a usage error.
TEST_F(SolidTest, MemoryLimitBoundsTheThreads) {
  Outcome roomy = Build(Out("roomy.exe"), {"-j", "2", "--memory", "100%", "--verbose"});
  ASSERT_EQ(roomy.exitCode, 0) << roomy.err;
  EXPECT_NE(roomy.out.find("compressing 2 blocks on 2 of 2 threads: at most "), std::string::npos) << roomy.out;
  Outcome tight = Build(Out("tight.exe"), {"-j", "2", "--memory", "1MiB", "--verbose"});
  ASSERT_EQ(tight.exitCode, 0) << tight.err;
  EXPECT_NE(tight.out.find("on 1 of 2 threads"), std::string::npos) << tight.out;
  EXPECT_NE(tight.out.find("within the memory limit of 1 MiB (over it: one thread is the least)"), std::string::npos)
      << tight.out;
  EXPECT_EQ(ReadFile(Out("roomy.exe")), ReadFile(Out("tight.exe")));
  for (const char* bad : {"lots", "0", "101%", "12TB", "99999999999999999999"}) {
    Outcome refused = Build(Out("bad.exe"), {"--memory", bad});
    EXPECT_EQ(refused.exitCode, 2) << bad;
    EXPECT_NE(refused.err.find("--memory: "), std::string::npos) << bad << ": " << refused.err;
  }
}

// The fields of a built installer's package.
PackageFields FieldsOf(const std::string& installer, std::vector<std::string>& storage) {
  std::string error;
  auto package = PackageInInstaller(installer, error);
  EXPECT_TRUE(package) << error;
  std::string_view installData = ExtractBetweenBytes(*package, kInstallDataMarker.open, kInstallDataMarker.close);
  storage.clear();
  for (const FieldFormat& format : kFieldFormats) storage.emplace_back(ExtractField(installData, format.field));
  PackageFields fields;
  for (size_t i = 0; i < kFieldFormats.size(); ++i) fields[static_cast<size_t>(kFieldFormats[i].field)] = storage[i];
  return fields;
}

// A damaged stream under a seal that matches (anyone can seal a package): `inspect` says that the
// stream cannot be decoded, in one line, and exits with 1.
TEST_F(SolidTest, InspectRefusesADamagedStream) {
  ASSERT_EQ(Build(Out("setup.exe"), {"--set", "compression_level=1"}).exitCode, 0);
  std::vector<std::string> storage;
  PackageFields fields = FieldsOf(ReadFile(Out("setup.exe")), storage);
  const std::string stream(fields[static_cast<size_t>(PackageField::Archive)]);
  ASSERT_GT(stream.size(), 200u);
  // The first block's header: its size byte, flags, the LZMA2 filter's id, its property size and
  // the dictionary's property; then padding and the header's CRC-32.
  constexpr size_t kHeader = 12, kHeaderSize = 12;
  ASSERT_EQ(stream.substr(kHeader + 2, 2), "\x21\x01");
  auto withDictionary = [&](uint8_t property) {
    std::string bytes = stream;
    bytes[kHeader + 4] = static_cast<char>(property);
    uint32_t crc = zip::Crc32(std::string_view(bytes).substr(kHeader, kHeaderSize - 4));
    for (int k = 0; k < 4; ++k) bytes[kHeader + kHeaderSize - 4 + k] = static_cast<char>(crc >> (8 * k));
    return bytes;
  };
  std::string flipped = stream, cut = stream.substr(0, stream.size() - 1);
  flipped[stream.size() / 3] ^= 0x20;
  struct Case {
    std::string name, archive, reason;
  } cases[] = {
      {"flipped byte", flipped, "cannot be decoded: "},
      {"cut short", cut, "it does not end with its stream footer"},
      {"byte after the stream", stream + "x", "it does not end with its stream footer"},
      {"stream padding after it", stream + std::string(4, '\0'), "it does not end with its stream footer"},
      {"second stream after it", stream + stream, "its index: it disagrees with the stream's size"},
      {"96 MiB dictionary", withDictionary(29),
       "block 1: its dictionary of 100663296 bytes is larger than the 67108864"},
      {"a zip, not a stream, after the magic",
       "\xFD"
       "7zXZ" +
           std::string(1, '\0') + "PK\3\4",
       "cut short"},
  };
  for (const Case& c : cases) {
    PackageFields damaged = fields;
    damaged[static_cast<size_t>(PackageField::Archive)] = c.archive;
    WriteFile(folder_ / "package.bin", ComposeSealedPackage(ComposeInstallData(damaged)));
    std::string installer = Out("damaged.exe");
    ASSERT_EQ(RunPack({"embed", "-q", (folder_ / "package.bin").string(), "-o", installer, "--stub", stub_.string()})
                  .exitCode,
              0);
    Outcome inspect = RunPack({"inspect", installer});
    EXPECT_EQ(inspect.exitCode, 1) << c.name;
    EXPECT_EQ(testing::InspectLine(inspect.out, "seal").substr(0, 7), "matches") << c.name;
    EXPECT_EQ(std::count(inspect.err.begin(), inspect.err.end(), '\n'), 1) << c.name << ": " << inspect.err;
    EXPECT_NE(inspect.err.find(": the archive's lzma stream cannot be decoded: "), std::string::npos)
        << c.name << ": " << inspect.err;
    EXPECT_NE(inspect.err.find(c.reason), std::string::npos) << c.name << ": " << inspect.err;
  }
  // The undamaged stream, put back the same way, passes.
  WriteFile(folder_ / "package.bin", ComposeSealedPackage(ComposeInstallData(fields)));
  ASSERT_EQ(
      RunPack({"embed", "-q", (folder_ / "package.bin").string(), "-o", Out("sound.exe"), "--stub", stub_.string()})
          .exitCode,
      0);
  EXPECT_EQ(RunPack({"inspect", Out("sound.exe")}).exitCode, 0);
}

// The streams of the installer's rule (install/xz_rule.h), each in a package of its own: `inspect`
// accepts those that the installer decodes and lists the zip they hold, and refuses the rest with
// the reason the installer gives (the Windows tests extract the same streams).
TEST(SolidInspect, JudgesEachStreamAsTheInstallerDoes) {
  TempFolder folder;
  fs::path stub = testing::StubFor(folder);
  const std::pair<zip::ZipError, std::string> kReasons[] = {
      {zip::ZipError::kUnsupportedCheck, "its integrity check, "},
      {zip::ZipError::kStreamTooLarge, "block 1: its dictionary of 100663296 bytes is larger than the 67108864"},
      {zip::ZipError::kStreamCorrupt, "block 1: filters other than LZMA2"},
  };
  for (const testing::XzRuleCase& c : testing::kXzRuleCases) {
    SCOPED_TRACE(c.what);
    PackageFields fields{};
    fields[static_cast<size_t>(PackageField::Archive)] = c.stream;
    fields[static_cast<size_t>(PackageField::SoftwareName)] = "Demo";
    WriteFile(folder / "package.bin", ComposeSealedPackage(ComposeInstallData(fields)));
    std::string installer = (folder / "rule.exe").string();
    ASSERT_EQ(
        RunPack({"embed", "-q", (folder / "package.bin").string(), "-o", installer, "--stub", stub.string()}).exitCode,
        0);
    Outcome inspect = RunPack({"inspect", installer});
    if (c.verdict == zip::ZipError::kOk) {
      EXPECT_EQ(inspect.exitCode, 0) << inspect.err;
      EXPECT_NE(inspect.out.find("app/readme.txt"), std::string::npos) << inspect.out;
      continue;
    }
    EXPECT_EQ(inspect.exitCode, 1);
    const auto* reason = std::find_if(std::begin(kReasons), std::end(kReasons),
                                      [&](const auto& known) { return known.first == c.verdict; });
    ASSERT_NE(reason, std::end(kReasons)) << zip::ZipErrorName(c.verdict);
    EXPECT_NE(inspect.err.find(": the archive's lzma stream cannot be decoded: " + reason->second), std::string::npos)
        << inspect.err;
  }
}

std::string Le32(uint32_t value) {
  std::string bytes;
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>(value >> (8 * k));
  return bytes;
}

std::string Vli(uint64_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) bytes += static_cast<char>(0x80 | (value & 0x7F));
  return bytes + static_cast<char>(value);
}

// An .xz stream of some 60 bytes whose one block holds the byte "A" (an LZMA2 chunk stored as it is) while
// its index says that the block decodes to `claimed` bytes; every header, footer, check and size
// but that one is right, so only decoding finds the lie.
std::string StreamClaiming(uint64_t claimed) {
  const std::string flags("\0\1", 2);  // CRC32 checks
  std::string stream = std::string(xz::kMagic) + flags + Le32(zip::Crc32(flags));
  // Its size in 4-byte units less one, no sizes, one filter: LZMA2 with a 4 KiB dictionary; padding.
  std::string header("\x02\x00\x21\x01\x00\x00\x00\x00", 8);
  header += Le32(zip::Crc32(header));
  const std::string data("\x01\x00\x00" "A" "\x00", 5);
  stream += header + data + std::string(3, '\0') + Le32(zip::Crc32("A"));
  std::string index = std::string(1, '\0') + Vli(1) + Vli(header.size() + data.size() + 4) + Vli(claimed);
  index += std::string((4 - index.size() % 4) % 4, '\0');
  index += Le32(zip::Crc32(index));
  std::string footer = Le32(static_cast<uint32_t>(index.size() / 4 - 1)) + flags;
  return stream + index + Le32(zip::Crc32(footer)) + footer + "YZ";
}

// A stream whose index claims almost 4 GiB sizes nothing by that claim: under a memory limit far
// below it `inspect` reads the stream and says in one line that its data is damaged, as it does
// for a claim that is only a little too large.
TEST(SolidInspect, AnIndexClaimingFourGiBAllocatesNothingForIt) {
  TempFolder folder;
  fs::path stub = testing::StubFor(folder);
  for (uint64_t claimed : {uint64_t{2}, uint64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(claimed);
    PackageFields fields{};
    std::string stream = StreamClaiming(claimed);
    fields[static_cast<size_t>(PackageField::Archive)] = stream;
    fields[static_cast<size_t>(PackageField::SoftwareName)] = "Demo";
    WriteFile(folder / "package.bin", ComposeSealedPackage(ComposeInstallData(fields)));
    std::string installer = (folder / "hostile.exe").string();
    ASSERT_EQ(
        RunPack({"embed", "-q", (folder / "package.bin").string(), "-o", installer, "--stub", stub.string()}).exitCode,
        0);
    for (bool json : {false, true}) {
      std::vector<std::string> arguments{"inspect", installer};
      if (json) arguments.push_back("--json");
      // 512 MiB of address space: far less than the claim, plenty for the builder.
      Outcome inspect = RunShell("ulimit -v 524288 && " + testing::PackCommandLine(arguments));
      EXPECT_EQ(inspect.exitCode, 1) << inspect.err;
      std::string said = json ? inspect.out : inspect.err;
      EXPECT_NE(said.find("damaged data at byte "), std::string::npos) << inspect.out << inspect.err;
      EXPECT_EQ(std::count(inspect.err.begin(), inspect.err.end(), '\n'), json ? 0 : 1) << inspect.err;
    }
  }
}

}  // namespace
}  // namespace onesetup
