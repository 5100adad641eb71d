// `onesetup-pack build`, `init` and `inspect` run as a user runs them: the round trip of every
// field and entry, identical bytes from identical inputs, real zip readers on the archive, and
// every bad input with its message, its exit code and no output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "core/package_format.h"
#include "core/package_reader.h"
#include "core/package_writer.h"
#include "core/seal.h"
#include "pack/codepage.h"
#include "pack/image_limit.h"
#include "pack/installer_image.h"
#include "pack/zip_writer.h"
#include "pack_test_support.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::Outcome;
using testing::RunPack;
using testing::RunShell;
using testing::TempFolder;
using testing::WriteFile;

constexpr std::string_view kLicence = "演示软件许可协议\n\n第一条：可以使用。\n第二条：不得转售。\n";
constexpr std::string_view kAgreement = "欢迎安装。\r\n请选择目录。";

std::string Manifest(std::string_view extra = {}) {
  return std::string(R"(# test manifest
software_name = "演示软件"
payload = "payload"
license_title = "演示软件许可协议"
license_file = "license.txt"
agreement_title = "安装演示软件"
agreement_file = "agreement.txt"
icon = "icon.ico"
cover = "cover.bmp"
run_after_install = "演示软件\\app.exe --first"
processes_to_end = ["app.exe", "helper.exe"]
help_page_url = "https://example.invalid/help"
)") + std::string(extra) +
         R"(
[shortcut]
target = "演示软件\\app.exe"
name = "演示"
description = "演示程序"
)";
}

std::string Compressible(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "row " + std::to_string(i % 977) + " of the sample\n";
  text.resize(size);
  return text;
}

class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = testing::StubFor(folder_);
    WriteFile(folder_ / "setup.toml", Manifest());
    WriteFile(folder_ / "license.txt", kLicence);
    WriteFile(folder_ / "agreement.txt", kAgreement);
    WriteFile(folder_ / "icon.ico", testing::SampleIcon());
    WriteFile(folder_ / "cover.bmp", testing::SampleBmp());
    WriteFile(folder_ / "payload/演示软件/app.exe", std::string("MZ\x90\0\3\0\0\0", 8) + std::string(3000, '\x11'));
    WriteFile(folder_ / "payload/演示软件/docs/使用说明.txt", "说明\r\n");
    WriteFile(folder_ / "payload/演示软件/data/big.txt", Compressible(300000));
    fs::create_directories(folder_ / "payload/演示软件/data/empty");
  }

  Outcome Build(const std::string& output, std::vector<std::string> extra = {},
                const std::vector<std::string>& environment = {"SOURCE_DATE_EPOCH="}) {
    std::vector<std::string> arguments{"build", (folder_ / "setup.toml").string(), "-o", output};
    bool stubGiven = false;
    for (const std::string& argument : extra) stubGiven = stubGiven || argument.rfind("--stub", 0) == 0;
    if (!stubGiven) arguments.insert(arguments.end(), {"--stub", stub_.string()});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunPack(arguments, environment);
  }

  std::string Out(std::string_view name = "setup.exe") const { return (folder_ / "out" / name).string(); }

  TempFolder folder_;
  fs::path stub_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ListedLine {
  std::string method, name;
  uint32_t size, packed, crc;
};

std::vector<ListedLine> EntriesOf(const std::string& inspectOutput) {
  std::vector<ListedLine> entries;
  std::regex line(R"(^  (\S+)\s+(\d+)\s+(\d+)\s+([0-9a-f]{8})  (.+)$)");
  for (const std::string& text : Lines(inspectOutput)) {
    std::smatch m;
    if (std::regex_match(text, m, line) && m[1] != "method")
      entries.push_back({m[1], m[5], static_cast<uint32_t>(std::stoul(m[2])), static_cast<uint32_t>(std::stoul(m[3])),
                         static_cast<uint32_t>(std::stoul(m[4], nullptr, 16))});
  }
  return entries;
}

TEST_F(BuildTest, RoundTripGivesBackEveryFieldAndEntry) {
  fs::create_directories(folder_ / "out");
  Outcome build = Build(Out());
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_EQ(build.err, "");
  EXPECT_NE(build.out.find("wrote "), std::string::npos);
  ASSERT_TRUE(fs::is_regular_file(Out()));
  EXPECT_FALSE(fs::exists(Out() + ".partial"));

  Outcome inspect = RunPack({"inspect", Out()});
  ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
  using testing::InspectLine;
  EXPECT_EQ(InspectLine(inspect.out, "seal").substr(0, 7), "matches");
  EXPECT_EQ(InspectLine(inspect.out, "license_title"), "演示软件许可协议");
  EXPECT_EQ(InspectLine(inspect.out, "license_text"),
            "演示软件许可协议\\r\\n\\r\\n第一条：可以使用。\\r\\n第二条：不得转售。\\r\\n");
  EXPECT_EQ(InspectLine(inspect.out, "agreement_title"), "安装演示软件");
  EXPECT_EQ(InspectLine(inspect.out, "agreement_text"), "欢迎安装。\\r\\n请选择目录。");
  EXPECT_EQ(InspectLine(inspect.out, "icon"), std::to_string(testing::SampleIcon().size()) + " bytes");
  EXPECT_EQ(InspectLine(inspect.out, "cover"), std::to_string(testing::SampleBmp().size()) + " bytes");
  EXPECT_EQ(InspectLine(inspect.out, "run_after_install"), "演示软件\\\\app.exe --first");
  EXPECT_EQ(InspectLine(inspect.out, "processes_to_end"), "app.exe,helper.exe");
  EXPECT_EQ(InspectLine(inspect.out, "shortcut"), "演示软件\\\\app.exe|演示|演示程序");
  EXPECT_EQ(InspectLine(inspect.out, "software_name"), "演示软件");
  EXPECT_EQ(InspectLine(inspect.out, "help_page_url"), "https://example.invalid/help");
  EXPECT_EQ(RunPack({"inspect", Out(), "--field", "icon"}).out, testing::SampleIcon());
  EXPECT_EQ(RunPack({"inspect", Out(), "--field", "cover"}).out, testing::SampleBmp());
  EXPECT_EQ(RunPack({"inspect", Out(), "--field", "license_text"}).out,
            "演示软件许可协议\r\n\r\n第一条：可以使用。\r\n第二条：不得转售。\r\n");

  // Every entry, in the archive's order, with its size, method and CRC-32.
  std::string big = Compressible(300000);
  std::string app = ReadFile(folder_ / "payload/演示软件/app.exe");
  struct Expected {
    std::string name, method;
    std::string bytes;
  } expected[] = {
      {"演示软件/", "folder", ""},
      {"演示软件/data/", "folder", ""},
      {"演示软件/data/empty/", "folder", ""},
      {"演示软件/data/big.txt", "deflate", big},
      {"演示软件/docs/", "folder", ""},
      {"演示软件/docs/使用说明.txt", "stored", "说明\r\n"},
      {"演示软件/app.exe", "deflate", app},
  };
  std::vector<ListedLine> entries = EntriesOf(inspect.out);
  ASSERT_EQ(entries.size(), std::size(expected)) << inspect.out;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].method, expected[i].method) << expected[i].name;
    EXPECT_EQ(entries[i].size, expected[i].bytes.size()) << expected[i].name;
    EXPECT_EQ(entries[i].crc, zip::Crc32(expected[i].bytes)) << expected[i].name;
  }
  EXPECT_NE(inspect.out.find("archive entries: 7 (4 folders, 3 files,"), std::string::npos) << inspect.out;

  // The package is the format's own composition of its fields, and the seal is the core's.
  std::string installer = ReadFile(Out());
  std::string error;
  auto package = PackageInInstaller(installer, error);
  ASSERT_TRUE(package) << error;
  std::string_view installData = ExtractBetweenBytes(*package, kInstallDataMarker.open, kInstallDataMarker.close);
  PackageFields fields;
  for (const FieldFormat& format : kFieldFormats)
    fields[static_cast<size_t>(format.field)] = ExtractField(installData, format.field);
  EXPECT_EQ(ComposeSealedPackage(ComposeInstallData(fields)), *package);
  InstallerState state;
  EXPECT_EQ(ReadPackage(*package, state).verdict, PackageVerdict::Accepted);
}

TEST_F(BuildTest, SameInputsGiveIdenticalBytes) {
  fs::create_directories(folder_ / "out");
  ASSERT_EQ(Build(Out("a.exe")).exitCode, 0);
  ASSERT_EQ(Build(Out("b.exe")).exitCode, 0);
  EXPECT_EQ(ReadFile(Out("a.exe")), ReadFile(Out("b.exe")));
  // One thread or many: the same bytes.
  ASSERT_EQ(Build(Out("j1.exe"), {"--jobs", "1"}).exitCode, 0);
  ASSERT_EQ(Build(Out("j3.exe"), {"-j", "3"}).exitCode, 0);
  EXPECT_EQ(ReadFile(Out("a.exe")), ReadFile(Out("j1.exe")));
  EXPECT_EQ(ReadFile(Out("a.exe")), ReadFile(Out("j3.exe")));

  // With SOURCE_DATE_EPOCH the files' own times do not matter, and every entry carries it.
  std::vector<std::string> epoch{"SOURCE_DATE_EPOCH=1700000000"};
  ASSERT_EQ(Build(Out("c.exe"), {}, epoch).exitCode, 0);
  fs::last_write_time(folder_ / "payload/演示软件/app.exe", fs::file_time_type::clock::now() - std::chrono::hours(50));
  ASSERT_EQ(Build(Out("d.exe"), {}, epoch).exitCode, 0);
  ASSERT_EQ(Build(Out("e.exe")).exitCode, 0);
  EXPECT_EQ(ReadFile(Out("c.exe")), ReadFile(Out("d.exe")));
  EXPECT_NE(ReadFile(Out("a.exe")), ReadFile(Out("e.exe")));
  auto zipped = RunShell(testing::Quote(ONESETUP_PACK_EXE) + " inspect " + testing::Quote(Out("c.exe")) +
                         " --field archive > " + testing::Quote(Out("c.zip")) + " && python3 -c " +
                         testing::Quote("import sys, zipfile\n"
                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                        "print(sorted(set(i.date_time for i in z.infolist())))\n") +
                         " " + testing::Quote(Out("c.zip")));
  if (!testing::HaveProgram("python3"))
    GTEST_SKIP() << "python3 is not installed: the entry times were not read by Python's zipfile";
  ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
  EXPECT_EQ(zipped.out, "[(2023, 11, 14, 22, 13, 20)]\n");  // 1700000000 in UTC
}

TEST_F(BuildTest, RealZipReadersAcceptTheArchive) {
  bool haveUnzip = testing::HaveProgram("unzip"), havePython = testing::HaveProgram("python3");
  if (!haveUnzip && !havePython) GTEST_SKIP() << "neither unzip nor python3 is installed";
  fs::create_directories(folder_ / "out");
  for (const char* compression : {"deflate", "stored"}) {
    ASSERT_EQ(Build(Out(), {"--set", std::string("compression=") + compression}).exitCode, 0);
    std::string archive = RunPack({"inspect", Out(), "--field", "archive"}).out;
    WriteFile(folder_ / "out/archive.zip", archive);
    std::string zipPath = testing::Quote((folder_ / "out/archive.zip").string());

    if (haveUnzip) {
      Outcome unzip = RunShell("unzip -t " + zipPath);
      EXPECT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;
      EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
    }

    // Python's zipfile: names in code page 936, folders ahead of their contents, data intact.
    std::string script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], metadata_encoding="cp936")
assert z.testzip() is None
seen = set()
for info in z.infolist():
    parent = info.filename.rstrip("/").rpartition("/")[0]
    assert parent == "" or parent + "/" in seen, "folder after its contents: " + info.filename
    assert info.is_dir() == info.filename.endswith("/")
    seen.add(info.filename)
    print(("D " if info.is_dir() else "F ") + info.filename + " " + str(len(z.read(info))) + " " +
          str(info.compress_type))
)";
    if (!havePython) continue;
    Outcome python = RunShell("python3 -c " + testing::Quote(script) + " " + zipPath);
    ASSERT_EQ(python.exitCode, 0) << python.err;
    bool stored = std::string(compression) == "stored";
    std::string expected = std::string("D 演示软件/ 0 0\nD 演示软件/data/ 0 0\nD 演示软件/data/empty/ 0 0\n") +
                           "F 演示软件/data/big.txt 300000 " + (stored ? "0" : "8") + "\n" +
                           "D 演示软件/docs/ 0 0\nF 演示软件/docs/使用说明.txt 8 0\n" + "F 演示软件/app.exe 3008 " +
                           (stored ? "0" : "8") + "\n";
    EXPECT_EQ(python.out, expected) << compression;
  }
  if (!haveUnzip) GTEST_SKIP() << "unzip is not installed: only Python's zipfile read the archive";
  if (!havePython) GTEST_SKIP() << "python3 is not installed: only unzip read the archive";
}

TEST_F(BuildTest, StoredOptionAndOverrides) {
  fs::create_directories(folder_ / "out");
  Outcome build =
      Build(Out(), {"--stored", "--set", "software_name=Demo 2.0", "--set", "shortcut.name=Other", "--quiet"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_EQ(build.out, "");
  Outcome inspect = RunPack({"inspect", Out()});
  EXPECT_EQ(testing::InspectLine(inspect.out, "software_name"), "Demo 2.0");
  EXPECT_EQ(testing::InspectLine(inspect.out, "shortcut"), "演示软件\\\\app.exe|Other|演示程序");
  for (const ListedLine& entry : EntriesOf(inspect.out))
    EXPECT_TRUE(entry.method == "stored" || entry.method == "folder") << entry.name;
}

TEST_F(BuildTest, SummaryLineNamesTheMethod) {
  fs::create_directories(folder_ / "out");
  struct Case {
    std::vector<std::string> extra;
    std::string method;
  } cases[] = {{{}, "deflate"}, {{"--stored"}, "stored"}, {{"--compression", "lzma"}, "lzma, solid"}};
  for (const Case& c : cases) {
    Outcome build = Build(Out(), c.extra);
    ASSERT_EQ(build.exitCode, 0) << build.err;
    std::regex summary(R"(wrote \S+ \([0-9.]+ [KM]iB\): 3 files, [0-9.]+ KiB )" + std::string("→") +
                       R"( [0-9.]+ KiB, [0-9]+\.[0-9] % \()" + c.method + R"(\)\n)");
    EXPECT_TRUE(std::regex_match(build.out, summary)) << build.out;
    EXPECT_EQ(build.out.find("deflated"), std::string::npos) << build.out;
  }
}

// The software's name and the help page's address as Windows reads the package: a trail byte 0x5C
// is no "\", 0x80 is "€".
TEST_F(BuildTest, NamesWhoseBytesLookLikeSeparatorsAreOneName) {
  fs::create_directories(folder_ / "out");
  for (const char* name : {"乗", "Demo乗", "价格€", "HTTPS"}) {
    Outcome build = Build(Out(), {"--set", std::string("software_name=") + name, "--set",
                                  "help_page_url=HTTPS://Example.Invalid/Help/乗"});
    ASSERT_EQ(build.exitCode, 0) << name << ": " << build.err;
    Outcome inspect = RunPack({"inspect", Out()});
    EXPECT_EQ(testing::InspectLine(inspect.out, "software_name"), name);
    // Its last byte is 0x5C, which is no backslash at the end of the address.
    EXPECT_EQ(testing::InspectLine(inspect.out, "help_page_url"), "HTTPS://Example.Invalid/Help/乗");
  }
  EXPECT_EQ(codepage::Cp936FromUtf8("乗").value().back(), '\x5C');
  EXPECT_EQ(codepage::Cp936FromUtf8("€").value(), "\x80");
}

// Builds of one output at the same time each write a temporary file of their own.
TEST_F(BuildTest, ConcurrentBuildsOfOneOutputAllSucceed) {
  fs::create_directories(folder_ / "out");
  ASSERT_EQ(Build(Out("reference.exe")).exitCode, 0);
  std::string command = "export SOURCE_DATE_EPOCH=; pids=; for i in 1 2 3 4; do " + testing::Quote(ONESETUP_PACK_EXE) +
                        " build " + testing::Quote((folder_ / "setup.toml").string()) + " -o " + testing::Quote(Out()) +
                        " --stub " + testing::Quote(stub_.string()) + " -q & pids=\"$pids $!\"; done; codes=; " +
                        "for p in $pids; do wait $p; codes=\"$codes $?\"; done; echo $codes";
  Outcome together = RunShell(command);
  EXPECT_EQ(together.out, "0 0 0 0\n") << together.err;
  EXPECT_EQ(ReadFile(Out()), ReadFile(Out("reference.exe")));
  EXPECT_EQ(testing::InspectLine(RunPack({"inspect", Out()}).out, "seal").substr(0, 7), "matches");
  for (const auto& item : fs::directory_iterator(folder_ / "out"))
    EXPECT_EQ(item.path().string().find(".partial"), std::string::npos) << "left behind: " << item.path();
}

// A build ended by a signal removes its temporary file. The stub is a fifo that nobody writes, so the
// build waits in reading it with the temporary file already made.
TEST_F(BuildTest, SignalRemovesTheTemporaryFile) {
  fs::create_directories(folder_ / "out");
  std::string fifo = (folder_ / "stub.fifo").string();
  std::string out = (folder_ / "out").string();
  std::string script =
      "mkfifo " + testing::Quote(fifo) + " || exit 77; " + testing::Quote(ONESETUP_PACK_EXE) + " build " +
      testing::Quote((folder_ / "setup.toml").string()) + " -o " + testing::Quote(Out()) + " --stub " +
      testing::Quote(fifo) + " -q & pid=$!; " + "for i in $(seq 1 500); do ls " + testing::Quote(out) +
      " | grep -q partial && break; sleep 0.01; done; " + "echo \"before: $(ls " + testing::Quote(out) +
      " | sed 's/\\.[a-z0-9]*\\.partial$/.RANDOM.partial/')\"; " +
      "kill -TERM $pid; wait $pid; echo \"status: $?\"; echo \"after: $(ls -A " + testing::Quote(out) + ")\"";
  Outcome run = RunShell(script);
  if (run.exitCode == 77) GTEST_SKIP() << "SKIPPED: no mkfifo";
  EXPECT_EQ(run.out, "before: setup.exe.RANDOM.partial\nstatus: 143\nafter: \n") << run.err;
}

// A payload file that grows after the listing saw it is packed whole. It grows by 5 MiB when the
// builder makes its temporary file, after the listing (a preloaded library does it). The install
// data is zipped into a buffer sized from the listing with 4 MiB to spare, and the fields after the
// archive are appended to it: with a 2 MiB licence text the archive still fits and the licence no
// longer does, so the buffer moves after the archive is written, under anything that still looks
// at the archive where it was. Run with the builder as it is and built with AddressSanitizer.
TEST_F(BuildTest, PayloadFileGrowingDuringTheBuildIsPackedWhole) {
  fs::create_directories(folder_ / "out");
  WriteFile(folder_ / "license.txt", Compressible(size_t{2} << 20));
  fs::path growing = folder_ / "payload/演示软件/data/growing.bin";
  struct Builder {
    std::string what, program;
  };
  std::vector<Builder> builders{{"onesetup-pack", ONESETUP_PACK_EXE},
                                {"onesetup-pack with AddressSanitizer", ONESETUP_PACK_ASAN_EXE}};
  for (const Builder& builder : builders) {
    WriteFile(growing, std::string(size_t{1} << 20, 'g'));
    std::vector<std::string> arguments{
        "build", (folder_ / "setup.toml").string(), "-o", Out(), "--stub", stub_.string(), "--stored", "-q"};
    // The sanitizer's library would otherwise insist on coming first among the preloaded ones.
    std::string command = "SOURCE_DATE_EPOCH= ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                          testing::Quote(ONESETUP_TEMPORARY_FILE_PRELOAD) +
                          " ONESETUP_TEST_GROW_FILE=" + testing::Quote(growing.string()) +
                          " ONESETUP_TEST_GROW_BY=5242880 " + testing::PackCommandLine(arguments, builder.program);
    Outcome run = RunShell(command);
    EXPECT_EQ(run.exitCode, 0) << builder.what << ": " << run.err;
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << builder.what << ": " << run.err;
    Outcome inspect = RunPack({"inspect", Out()});
    EXPECT_EQ(testing::InspectLine(inspect.out, "seal").substr(0, 7), "matches") << builder.what;
    bool found = false;
    for (const ListedLine& entry : EntriesOf(inspect.out)) {
      if (entry.name != "演示软件/data/growing.bin") continue;
      found = true;
      EXPECT_EQ(entry.size, (size_t{6} << 20)) << builder.what;
      EXPECT_EQ(entry.crc, zip::Crc32(std::string(size_t{1} << 20, 'g') + std::string(size_t{5} << 20, '\0')));
    }
    EXPECT_TRUE(found) << builder.what << ": " << inspect.out;
    fs::remove(Out());
    for (const auto& item : fs::directory_iterator(folder_ / "out"))
      ADD_FAILURE() << builder.what << ": left behind: " << item.path();
  }
}

// The temporary file is written through what its exclusive creation opened, never opened again by
// its name: a symbolic link planted under that name in between (by a preloaded library that does
// it right after the creation, as another user of the output folder could) leads nowhere. The
// build fails, as its file is no longer the one under that name, and the link's target is as it was.
TEST_F(BuildTest, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
  fs::create_directories(folder_ / "out");
  WriteFile(folder_ / "victim.txt", "precious");
  Outcome build = Build(Out(), {},
                        {"SOURCE_DATE_EPOCH=", std::string("LD_PRELOAD=") + ONESETUP_TEMPORARY_FILE_PRELOAD,
                         "ONESETUP_TEST_LINK_TARGET=" + (folder_ / "victim.txt").string()});
  EXPECT_TRUE(ReadFile(folder_ / "victim.txt") == "precious") << "the link's target was written";
  EXPECT_EQ(build.exitCode, 1) << build.err;
  EXPECT_NE(build.err.find("setup.exe: cannot write: its temporary file "), std::string::npos) << build.err;
  EXPECT_NE(build.err.find(" was removed or replaced while it was written"), std::string::npos) << build.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Out())));
  for (const auto& item : fs::directory_iterator(folder_ / "out")) ADD_FAILURE() << "left behind: " << item.path();
}

// On a terminal the bar's line is blanked before an error, and the bar never reaches 100 %.
TEST_F(BuildTest, ProgressBarGivesWayToAnError) {
  fs::create_directories(folder_ / "out");
  fs::create_symlink("/proc/self/mem", folder_ / "payload/演示软件/mem.bin");
  std::string command = testing::Quote(ONESETUP_PACK_EXE) + " build " +
                        testing::Quote((folder_ / "setup.toml").string()) + " -o " + testing::Quote(Out()) +
                        " --stub " + testing::Quote(stub_.string()) + " -j 1";
  Outcome run = RunShell("command -v script >/dev/null || exit 77; SOURCE_DATE_EPOCH= script -qec " +
                         testing::Quote(command) + " /dev/null");
  if (run.exitCode == 77) GTEST_SKIP() << "SKIPPED: no script(1) to give the builder a terminal";
  EXPECT_EQ(run.exitCode, 1) << run.out;
  const std::string& screen = run.out;
  EXPECT_NE(screen.find("zipping ["), std::string::npos) << screen;
  EXPECT_EQ(screen.find("100%"), std::string::npos) << screen;
  size_t message = screen.find("onesetup-pack: ");
  ASSERT_NE(message, std::string::npos) << screen;
  EXPECT_NE(screen.find("mem.bin: cannot read", message), std::string::npos) << screen;
  // Between the last carriage return before the message and the message: nothing; before that
  // carriage return, blanks back to the one that started the blanking.
  ASSERT_GT(message, 1u);
  EXPECT_EQ(screen[message - 1], '\r') << screen;
  size_t blankStart = screen.rfind('\r', message - 2);
  ASSERT_NE(blankStart, std::string::npos);
  std::string blanked = screen.substr(blankStart + 1, message - 2 - blankStart);
  EXPECT_FALSE(blanked.empty());
  EXPECT_EQ(blanked.find_first_not_of(' '), std::string::npos) << "[" << blanked << "]";
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(BuildTest, WarnsWhenTheProgramsAreNotInThePayload) {
  fs::create_directories(folder_ / "out");
  Outcome build =
      Build(Out(), {"--set", "run_after_install=演示软件\\missing.exe /x", "--set", "shortcut.target=nope.exe"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_NE(build.err.find("warning: --set: no file of the payload is the program of '演示软件\\missing.exe /x'"),
            std::string::npos)
      << build.err;
  EXPECT_NE(build.err.find("warning: the desktop shortcut points at 'nope.exe'"), std::string::npos) << build.err;
  // A program given without ".exe", and a payload file with blanks in its name, are found.
  WriteFile(folder_ / "payload/演示软件/my app.exe", "MZ");
  build =
      Build(Out(), {"--set", "run_after_install=演示软件/My App --flag", "--set", "shortcut.target=演示软件\\APP.EXE"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_EQ(build.err, "");
}

TEST(InitCommand, StarterBuildsAsItIs) {
  TempFolder folder;
  fs::path stub = testing::StubFor(folder);
  Outcome init = RunPack({"init", (folder / "starter").string(), "--name", "我的软件"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_TRUE(fs::is_regular_file(folder / "starter/onesetup.toml"));
  EXPECT_TRUE(fs::is_regular_file(folder / "starter/license.txt"));
  EXPECT_TRUE(fs::is_regular_file(folder / "starter/payload/我的软件/README.txt"));
  Outcome build = RunPack({"build", (folder / "starter/onesetup.toml").string(), "-o", (folder / "setup.exe").string(),
                           "--stub", stub.string()});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_EQ(build.err, "") << "the starter builds without warnings";
  Outcome inspect = RunPack({"inspect", (folder / "setup.exe").string()});
  EXPECT_EQ(testing::InspectLine(inspect.out, "software_name"), "我的软件");
  EXPECT_EQ(testing::InspectLine(inspect.out, "license_title"), "我的软件 许可协议");

  Outcome again = RunPack({"init", (folder / "starter").string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(RunPack({"init", (folder / "starter").string(), "--force", "-q"}).exitCode, 0);
  EXPECT_EQ(RunPack({"init", (folder / "other").string(), "--name", "a/b"}).exitCode, 2);
}

TEST(InitCommand, SaysWhyANameIsRefused) {
  TempFolder folder;
  struct Case {
    std::string name, messageHolds;
  } cases[] = {
      {"a/b",
       "--name 'a/b': the name holds '/' (U+002F), which separates folders, drives or streams in a path; "
       "the installer puts the name into the path of its temporary archive and into a registry key"},
      {"Con", "the name is the reserved device name 'Con' on Windows"},
      {"v1.", "the name ends in a dot"},
      {"a..b", "the name holds \"..\""},
      {"₩on", "the name cannot go into the package: character '₩' (U+20A9) is not in code page 936"},
      {"", "the name is empty"},
  };
  for (const Case& c : cases) {
    Outcome init = RunPack({"init", (folder / "starter").string(), "--name", c.name});
    EXPECT_EQ(init.exitCode, 2) << c.name;
    EXPECT_EQ(Lines(init.err).size(), 1u) << init.err;
    EXPECT_NE(init.err.find(c.messageHolds), std::string::npos) << c.name << ": " << init.err;
    EXPECT_FALSE(fs::exists(folder / "starter")) << c.name;
  }
}

TEST(Usage, EverySubcommandHasHelpAndUsageErrorsExitWithTwo) {
  for (const char* command : {"build", "init", "inspect", "embed"}) {
    Outcome help = RunPack({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << command << help.out;
  }
  Outcome missing = RunPack({"build", "setup.toml"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(Lines(missing.err).size(), 1u) << missing.err;
  EXPECT_NE(missing.err.find("--output is required"), std::string::npos) << missing.err;
  Outcome none = RunPack({});
  EXPECT_EQ(none.exitCode, 2);
}

TEST(Usage, VersionUnknownCommandAndUnknownField) {
  Outcome version = RunPack({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(onesetup-pack \d+\.\d+\.\d+\n)"))) << version.out;

  Outcome unknown = RunPack({"biuld", "setup.toml"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err,
            "onesetup-pack: unknown command 'biuld' (the commands are build, init, embed, inspect, sign; see "
            "onesetup-pack --help)\n");

  TempFolder folder;
  WriteFile(folder / "package.bin", "<安装数据></安装数据>");
  fs::path stub = testing::StubFor(folder);
  ASSERT_EQ(RunPack({"embed", (folder / "package.bin").string(), "-o", (folder / "setup.exe").string(), "--stub",
                     stub.string(), "-q"})
                .exitCode,
            0);
  Outcome field = RunPack({"inspect", (folder / "setup.exe").string(), "--field", "licence_text"});
  EXPECT_EQ(field.exitCode, 2);
  EXPECT_EQ(Lines(field.err).size(), 1u) << field.err;
  EXPECT_NE(field.err.find("unknown field 'licence_text' (the fields are "), std::string::npos) << field.err;
  for (const FieldFormat& format : kFieldFormats)
    EXPECT_NE(field.err.find(std::string(format.key)), std::string::npos) << format.key;
}

// One bad input: how to make it, the message and the exit code.
struct BadInput {
  std::string name;
  std::function<void(const TempFolder&)> make;
  std::vector<std::string> extra;  // more arguments for build
  std::string messageHolds;
  int exitCode = 1;
  std::vector<std::string> environment = {};
  bool outputIsAnInput = false;  // the output names an input, which must stay as it was
};

class BadInputTest : public BuildTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, OneLineExitCodeAndNoOutput) {
  const BadInput& bad = GetParam();
  fs::create_directories(folder_ / "out");
  bad.make(folder_);
  std::vector<std::string> environment =
      bad.environment.empty() ? std::vector<std::string>{"SOURCE_DATE_EPOCH="} : bad.environment;
  // "-o=PATH" replaces the output; "FOLDER" stands for the test's folder.
  std::vector<std::string> extra;
  std::string output = Out();
  for (std::string argument : bad.extra) {
    for (size_t at = argument.find("FOLDER"); at != std::string::npos; at = argument.find("FOLDER"))
      argument.replace(at, 6, folder_.path().string());
    if (argument.rfind("-o=", 0) == 0)
      output = argument.substr(3);
    else
      extra.push_back(argument);
  }
  std::string before = bad.outputIsAnInput ? ReadFile(output) : std::string();
  Outcome build = Build(output, extra, environment);
  EXPECT_EQ(build.exitCode, bad.exitCode) << build.err;
  EXPECT_NE(build.err.find(bad.messageHolds), std::string::npos) << "stderr: " << build.err;
  EXPECT_EQ(Lines(build.err).size(), 1u) << build.err;
  // The program's name, or a place in a file in the form editors jump to.
  EXPECT_TRUE(build.err.rfind("onesetup-pack: ", 0) == 0 ||
              std::regex_search(build.err, std::regex(R"(^[^:\n]+:\d+:\d+: error: )")))
      << build.err;
  if (bad.outputIsAnInput)
    EXPECT_EQ(ReadFile(output), before) << output;
  else
    EXPECT_FALSE(fs::exists(output) && !fs::is_directory(output)) << output;
  for (const auto& item : fs::recursive_directory_iterator(folder_ / "out"))
    if (!item.is_directory()) ADD_FAILURE() << "left behind: " << item.path();
}

void Edit(const TempFolder& folder, std::string_view file, std::string_view text) { WriteFile(folder / file, text); }

void ReplaceInManifest(const TempFolder& folder, const std::string& from, const std::string& to) {
  std::string text = ReadFile(folder / "setup.toml");
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  WriteFile(folder / "setup.toml", text);
}

// Adds a payload file so that the package's place in the file and the payload's files leave
// `room` bytes below the installer file limit.
void FillToTheFileLimit(const TempFolder& folder, uint64_t room) {
  uint64_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(folder / "payload"))
    if (item.is_regular_file()) files += item.file_size();
  uint64_t taken = testing::PackageStartIn(testing::StubFor(folder)) + files + room;
  testing::WriteSparseFile(folder / "payload/演示软件/data.bin", kLargestInstallerFile - taken);
}

// What every refusal for the file limit says.
std::string LimitMessage() {
  return "the largest installer file is 3.98 GiB (" + std::to_string(kLargestInstallerFile) +
         " bytes), as offsets in an executable file are 32-bit";
}

std::string Cp936(std::string_view utf8) { return codepage::Cp936FromUtf8(utf8).value(); }

// `size` bytes that no compressor makes smaller, holding `text` every 10,000 bytes.
std::string Noise(size_t size, std::string_view text) {
  std::string bytes(size, '\0');
  uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  for (size_t at = 5000; at + text.size() < size; at += 10000) bytes.replace(at, text.size(), text);
  return bytes;
}

// clang-format off
const BadInput kBadInputs[] = {
    {"MissingManifest", [](const TempFolder& f) { fs::remove(f / "setup.toml"); }, {}, "setup.toml: cannot open"},
    {"TomlSyntax", [](const TempFolder& f) { Edit(f, "setup.toml", "software_name = \"x\npayload = 3\n"); }, {},
     "setup.toml:1:19: error: "},
    {"UnknownKey", [](const TempFolder& f) { ReplaceInManifest(f, "icon =", "iocn ="); }, {},
     "setup.toml:8:1: error: unknown key 'iocn' (did you mean 'icon'?)"},
    {"WrongType", [](const TempFolder& f) { ReplaceInManifest(f, "\"https://example.invalid/help\"", "42"); }, {},
     "setup.toml:12:17: error: 'help_page_url' must be a string, not an integer"},
    {"MissingRequiredKey", [](const TempFolder& f) { ReplaceInManifest(f, "payload = \"payload\"", ""); }, {},
     "missing required key 'payload'"},
    {"MissingLicenseFile", [](const TempFolder& f) { fs::remove(f / "license.txt"); }, {},
     "setup.toml:5:16: error: 'license_file': "},
    {"UnreadableLicenseFile", [](const TempFolder& f) { fs::create_directory(f / "license.txt.d"); ReplaceInManifest(f, "\"license.txt\"", "\"license.txt.d\""); }, {},
     "license.txt.d: is a folder, not a file"},
    {"InvalidUtf8", [](const TempFolder& f) { Edit(f, "license.txt", "fine\nab\xC3\x28 broken\n"); }, {},
     "license.txt:2:3: error: invalid UTF-8 (byte 0xC3)"},
    {"OutsideCodePage936", [](const TempFolder& f) { Edit(f, "agreement.txt", "one\ntwo\n3 ₩\n"); }, {},
     "agreement.txt:3:3: error: character '₩' (U+20A9) is not in code page 936"},
    {"OutsideCodePage936InManifest",
     [](const TempFolder& f) { ReplaceInManifest(f, "\"安装演示软件\"", "\"Setup ✓\""); }, {},
     "setup.toml:6:19: error: 'agreement_title': character '✓' (U+2713) is not in code page 936"},
    {"TitleOnTwoLines", [](const TempFolder& f) { ReplaceInManifest(f, "\"安装演示软件\"", "\"two\\nlines\""); }, {},
     "setup.toml:6:19: error: 'agreement_title' must be one line"},
    {"IconNotIco", [](const TempFolder& f) { Edit(f, "icon.ico", testing::SampleBmp()); }, {},
     "not an ICO file (it looks like a BMP picture)"},
    {"CoverNotAPicture", [](const TempFolder& f) { Edit(f, "cover.bmp", "just text"); }, {},
     "cover.bmp: not a picture the installer can show"},
    {"CoverCutShort", [](const TempFolder& f) { Edit(f, "cover.bmp", testing::SampleBmp().substr(0, 60)); }, {},
     "the BMP file is damaged"},
    {"MissingPayload", [](const TempFolder& f) { fs::remove_all(f / "payload"); }, {},
     "the payload folder does not exist"},
    {"EmptyPayload", [](const TempFolder& f) { fs::remove_all(f / "payload"); fs::create_directories(f / "payload/演示软件/empty"); }, {},
     "holds no files"},
    {"PayloadWithoutTopFolder", [](const TempFolder& f) { fs::remove_all(f / "payload"); WriteFile(f / "payload/a.exe", "MZ"); }, {},
     "needs a folder at its top"},
    {"ReservedName", [](const TempFolder& f) { WriteFile(f / "payload/演示软件/docs/Aux.txt", "x"); }, {},
     "payload/演示软件/docs/Aux.txt: 'Aux' is a reserved device name"},
    {"ColonInName", [](const TempFolder& f) { WriteFile(f / "payload/演示软件/c:x", "x"); }, {},
     "which the installer refuses"},
    {"NameOutsideCodePage936", [](const TempFolder& f) { WriteFile(f / "payload/演示软件/₩on.txt", "x"); }, {},
     "₩on.txt: the name's character '₩' (U+20A9) is not in code page 936"},
    {"NameNotUtf8", [](const TempFolder& f) { WriteFile(f.path() / "payload" / "演示软件" / "bad\xFFname", "x"); }, {},
     "the name is not valid UTF-8"},
    {"NamesDifferingInCase", [](const TempFolder& f) { WriteFile(f / "payload/演示软件/APP.exe", "x"); }, {},
     "only in case"},
    {"FieldHoldingAMarker",
     [](const TempFolder& f) { Edit(f, "license.txt", "see <软件图标> here"); }, {},
     "setup.toml:5:16: error: 'license_text' holds \"<软件图标>\", the marker of 'icon': the installer would read the wrong bytes; remove it"},
    // Incompressible bytes go into the stream as they are, a marker with them.
    {"SolidStreamHoldingAMarker",
     [](const TempFolder& f) { WriteFile(f / "payload/演示软件/data/noise.bin", Noise(300000, Cp936("<安装数据>"))); },
     {"--compression", "lzma"},
     "onesetup-pack: the compressed archive holds \"<安装数据>\", the install data's marker: the installer would read "
     "the wrong bytes; try another compression_level or leave out the file that holds it"},
    {"UnknownCompressionOption", [](const TempFolder&) {}, {"--compression", "zstd"}, "--compression: zstd not in {deflate,stored,lzma}", 2},
    {"StoredAndCompressionOptions", [](const TempFolder&) {}, {"--stored", "--compression", "lzma"}, "--compression excludes --stored", 2},
    {"LzmaLevelOutOfRange", [](const TempFolder& f) { ReplaceInManifest(f, "help_page_url", "compression = \"lzma\"\ncompression_level = 0\nhelp_page_url"); }, {},
     "setup.toml:13:21: error: 'compression_level' must be an integer from 1 to 9, not 0"},
    {"StoredFileHoldingAMarker",
     [](const TempFolder& f) { WriteFile(f / "payload/演示软件/docs/format.txt", "x" + Cp936("<安装数据>") + "y"); },
     {"--stored"}, "payload/演示软件/docs/format.txt: holds \"<安装数据>\", the install data's marker"},
    // An installer file past the limit is refused, and with the limit named. Stored files that
    // alone pass it are refused before the zipping; files that the archive's headers and the texts
    // push past it, when the installer is written. The payload passes the limit by 5 MiB, so that
    // the sizes shown (to two places) are the same whatever the stub's size.
    {"StoredPayloadPastTheFileLimit",
     [](const TempFolder& f) { testing::WriteSparseFile(f / "payload/演示软件/data.bin", kLargestInstallerFile + (5 << 20)); },
     {"--stored"}, "the payload's files hold 3.99 GiB, which stored need at least a file of 3.99 GiB"},
    {"FilePastTheLimitByItsHeaders", [](const TempFolder& f) { FillToTheFileLimit(f, 16); }, {"--stored"},
     LimitMessage()},
    {"OutputFolderMissing", [](const TempFolder&) {}, {"-o=FOLDER/out/missing/setup.exe"}, "does not exist"},
    {"OutputIsAFolder", [](const TempFolder& f) { fs::create_directories(f / "out/folder.exe"); }, {"-o=FOLDER/out/folder.exe"}, "it is a folder"},
    {"OutputNotWritable", [](const TempFolder&) {}, {"-o=/proc/onesetup-test.exe"}, "/proc/onesetup-test.exe: cannot write"},
    {"OutputInsidePayload", [](const TempFolder&) {}, {"-o=FOLDER/payload/演示软件/setup.exe"}, "inside the payload folder"},
    {"MissingStub", [](const TempFolder&) {}, {"--stub", "/nonexistent/stub.exe"}, "installer stub /nonexistent/stub.exe: cannot open"},
    {"StubNotAProgram", [](const TempFolder& f) { Edit(f, "stub.exe", "text"); }, {"--stub=FOLDER/stub.exe"}, "no MZ header"},
    {"BadSetSyntax", [](const TempFolder&) {}, {"--set", "software_name"}, "expected key=value", 2},
    {"UnknownSetKey", [](const TempFolder&) {}, {"--set", "softwarename=x"}, "did you mean 'software_name'", 2},
    {"BadSourceDateEpoch", [](const TempFolder&) {}, {}, "SOURCE_DATE_EPOCH is not a number of seconds", 1, {"SOURCE_DATE_EPOCH=yesterday"}},
    {"AbsoluteRunAfterInstall", [](const TempFolder&) {}, {"--set", "run_after_install=C:\\app.exe"}, "must be relative to the destination folder", 2},
    // The software's name goes into a path and a registry key in the installer.
    {"SoftwareNameWithSlash", [](const TempFolder&) {}, {"--set", "software_name=a/b"},
     "--set: 'software_name' holds '/' (U+002F), which separates folders, drives or streams in a path; the installer "
     "puts the name into the path of its temporary archive and into a registry key", 2},
    {"SoftwareNameWithBackslash", [](const TempFolder&) {}, {"--set", "software_name=..\\x"}, "holds '\\' (U+005C)", 2},
    {"SoftwareNameWithColon", [](const TempFolder&) {}, {"--set", "software_name=x:stream"}, "holds ':' (U+003A)", 2},
    {"SoftwareNameWithDotDot", [](const TempFolder&) {}, {"--set", "software_name=a..b"},
     "'software_name' holds \"..\", which names the parent folder in a path", 2},
    {"SoftwareNameWithControl", [](const TempFolder&) {}, {"--set", "software_name=a\tb"},
     "'software_name' holds the control character U+0009", 2},
    {"SoftwareNameWithBar", [](const TempFolder&) {}, {"--set", "software_name=a|b"},
     "holds '|' (U+007C), which Windows does not allow in file names", 2},
    {"SoftwareNameWithQuestionMark", [](const TempFolder&) {}, {"--set", "software_name=what?"}, "holds '?' (U+003F)", 2},
    {"SoftwareNameEndingInDot", [](const TempFolder&) {}, {"--set", "software_name=Demo."},
     "'software_name' ends in a dot, which Windows drops from file names", 2},
    {"SoftwareNameEndingInBlank", [](const TempFolder&) {}, {"--set", "software_name=Demo "}, "ends in a blank", 2},
    {"SoftwareNameDevice", [](const TempFolder&) {}, {"--set", "software_name=nul"},
     "'software_name' is the reserved device name 'nul' on Windows", 2},
    {"SoftwareNameDeviceWithExtension", [](const TempFolder&) {}, {"--set", "software_name=COM1.v2"},
     "reserved device name 'COM1'", 2},
    {"SoftwareNameDeviceInManifest", [](const TempFolder& f) { ReplaceInManifest(f, "\"演示软件\"\npayload", "\"CON\"\npayload"); }, {},
     "setup.toml:2:17: error: 'software_name' is the reserved device name 'CON' on Windows"},
    // The help page is opened by the shell: only web addresses.
    {"HelpPageFile", [](const TempFolder&) {}, {"--set", "help_page_url=file:///C:/Windows/notepad.exe"},
     "--set: 'help_page_url' must be a web address starting with http:// or https://, not \"file:///C:/Windows/notepad.exe\"", 2},
    {"HelpPageProgram", [](const TempFolder&) {}, {"--set", "help_page_url=C:\\Windows\\calc.exe"}, "http:// or https://", 2},
    {"HelpPageScript", [](const TempFolder&) {}, {"--set", "help_page_url=javascript:alert(1)"}, "http:// or https://", 2},
    {"HelpPageOtherScheme", [](const TempFolder&) {}, {"--set", "help_page_url=ftp://example.invalid/"}, "http:// or https://", 2},
    {"HelpPageSchemeOnly", [](const TempFolder&) {}, {"--set", "help_page_url=https://"}, "http:// or https://", 2},
    {"HelpPageInManifest", [](const TempFolder& f) { ReplaceInManifest(f, "https://example.invalid/help", "mailto:x@example.invalid"); }, {},
     "setup.toml:12:17: error: 'help_page_url' must be a web address"},
    // Nothing the installer would then refuse to open: it puts the address in quotes on a command line.
    {"HelpPageQuotationMark", [](const TempFolder&) {}, {"--set", "help_page_url=https://example.invalid/a\" --new-window \"b"},
     "--set: 'help_page_url' holds '\"' (U+0022), which would end the quotes around the address on the browser's command line; write it as %22", 2},
    {"HelpPageTab", [](const TempFolder&) {}, {"--set", "help_page_url=https://example.invalid/a\tb"},
     "--set: 'help_page_url' holds the control character U+0009, which the installer does not hand to the browser", 2},
    {"HelpPageDelete", [](const TempFolder&) {}, {"--set", "help_page_url=https://example.invalid/\x7F"}, "holds the control character U+007F", 2},
    {"HelpPageControlInManifest", [](const TempFolder& f) { ReplaceInManifest(f, "https://example.invalid/help", "https://example.invalid/\\u0001"); }, {},
     "setup.toml:12:17: error: 'help_page_url' holds the control character U+0001"},
    {"HelpPageTrailingBackslash", [](const TempFolder&) {}, {"--set", "help_page_url=https://example.invalid/help\\"},
     "'help_page_url' ends in '\\' (U+005C), which would make the closing quote on the browser's command line part of the address", 2},
    // An output that is an input, by name, through a link or a hard link, is refused and left as it was.
    {"OutputIsTheManifest", [](const TempFolder&) {}, {"-o=FOLDER/setup.toml"}, "setup.toml: is the manifest; write the installer elsewhere", 1, {}, true},
    {"OutputIsTheLicence", [](const TempFolder&) {}, {"-o=FOLDER/license.txt"}, "license.txt: is the file of 'license_file'", 1, {}, true},
    {"OutputIsTheAgreement", [](const TempFolder&) {}, {"-o=FOLDER/agreement.txt"}, "is the file of 'agreement_file'", 1, {}, true},
    {"OutputIsTheIcon", [](const TempFolder&) {}, {"-o=FOLDER/icon.ico"}, "is the file of 'icon'", 1, {}, true},
    {"OutputIsTheCover", [](const TempFolder&) {}, {"-o=FOLDER/cover.bmp"}, "is the file of 'cover'", 1, {}, true},
    {"OutputIsTheStub", [](const TempFolder& f) { WriteFile(f / "own-stub.exe", testing::MinimalStub()); },
     {"--stub=FOLDER/own-stub.exe", "-o=FOLDER/own-stub.exe"}, "is the installer stub", 1, {}, true},
    {"OutputLinksToTheManifest", [](const TempFolder& f) { fs::create_directories(f / "links"); fs::create_symlink(f / "setup.toml", f / "links/setup.exe"); },
     {"-o=FOLDER/links/setup.exe"}, "is the manifest", 1, {}, true},
    {"OutputIsAHardLinkOfTheLicence", [](const TempFolder& f) { fs::create_directories(f / "links"); fs::create_hard_link(f / "license.txt", f / "links/setup.exe"); },
     {"-o=FOLDER/links/setup.exe"}, "is the file of 'license_file'", 1, {}, true},
    {"OutputIsAPayloadFileLinkedFromOutside",
     [](const TempFolder& f) { WriteFile(f / "outside.txt", "x"); fs::create_symlink(f / "outside.txt", f / "payload/演示软件/linked.txt"); },
     {"-o=FOLDER/outside.txt"}, "is the payload file ", 1, {}, true},
    {"OutputInsideALinkToThePayload", [](const TempFolder& f) { fs::create_directory_symlink(f / "payload/演示软件", f / "via"); },
     {"-o=FOLDER/via/setup.exe"}, "inside the payload folder"},
    // A file the writer cannot read after the listing saw it.
    {"PayloadFileUnreadable", [](const TempFolder& f) { fs::create_symlink("/proc/self/mem", f / "payload/演示软件/mem.bin"); },
     {"-j", "1"}, "mem.bin: cannot read"},
    {"ConflictingLicense", [](const TempFolder& f) { ReplaceInManifest(f, "help_page_url", "license_text = \"t\"\nhelp_page_url"); }, {},
     "'license_text' and 'license_file'"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Build, BadInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return info.param.name; });

}  // namespace
}  // namespace onesetup
