// `onesetup-pack build` with version keys and signing, and `sign` and `inspect`, run as a user runs
// them: the version texts and the icon in the installer, the values refused with one line, and
// Authenticode signatures made and checked with osslsigncode and a throwaway certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "formats/resource_tree.h"
#include "formats/utf16.h"
#include "formats/version_resource.h"
#include "pack/installer_image.h"
#include "pack/pe_image.h"
#include "pack/pe_resources.h"
#include "pack_test_support.h"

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

constexpr std::string_view kVersionKeys = R"(version = "2.5.1"
publisher = "示例软件公司"
description = "演示软件 安装程序"
copyright = "© 2026 示例软件公司"
product_name = "演示软件 专业版"
)";

class ResourcesBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = testing::StubFor(folder_);
    WriteFile(folder_ / "icon.ico", testing::SampleIcon());
    WriteFile(folder_ / "payload/演示软件/app.exe", "app");
    Write({});
  }

  void Write(std::string_view extra) {
    WriteFile(folder_ / "setup.toml",
              "software_name = \"演示软件\"\npayload = \"payload\"\nicon = \"icon.ico\"\n" + std::string(extra));
  }

  Outcome Build(const std::string& output, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{
        "build", (folder_ / "setup.toml").string(), "-o", output, "--stub", stub_.string(), "--quiet"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunPack(arguments, {"SOURCE_DATE_EPOCH=1700000000"});
  }

  std::string Out(std::string_view name = "setup.exe") const { return (folder_ / name).string(); }

  TempFolder folder_;
  fs::path stub_;
};

std::string VersionText(const formats::VersionInfo& info, uint16_t language, std::u16string_view key) {
  for (const auto& table : info.tables)
    if (table.language == language)
      for (const auto& [k, text] : table.texts)
        if (k == key) return formats::Utf8FromUtf16(text);
  return "<missing>";
}

TEST_F(ResourcesBuildTest, VersionKeysBecomeTheVersionInformationInBothTables) {
  Write(kVersionKeys);
  Outcome built = Build(Out());
  ASSERT_EQ(built.exitCode, 0) << built.err;
  std::string installer = ReadFile(Out());
  std::string error;
  auto section = pe::FindResourceSection(installer, error);
  ASSERT_TRUE(section) << error;
  auto tree = formats::ReadResourceTree(section->bytes, section->address, error);
  ASSERT_TRUE(tree) << error;
  auto versions = tree->OfType(formats::kResourceVersion);
  ASSERT_EQ(versions.size(), 1u);
  auto info = formats::ReadVersionResource(versions.front()->data, error);
  ASSERT_TRUE(info) << error;
  formats::VersionNumbers want{2, 5, 1, 0};
  EXPECT_EQ(info->fileVersion, want);
  EXPECT_EQ(info->productVersion, want);
  for (uint16_t language : {formats::kLanguageChinesePrc, formats::kLanguageUsEnglish}) {
    EXPECT_EQ(VersionText(*info, language, u"CompanyName"), "示例软件公司");
    EXPECT_EQ(VersionText(*info, language, u"FileDescription"), "演示软件 安装程序");
    EXPECT_EQ(VersionText(*info, language, u"FileVersion"), "2.5.1");
    EXPECT_EQ(VersionText(*info, language, u"ProductVersion"), "2.5.1");
    EXPECT_EQ(VersionText(*info, language, u"LegalCopyright"), "© 2026 示例软件公司");
    EXPECT_EQ(VersionText(*info, language, u"ProductName"), "演示软件 专业版");
  }
  std::vector<std::pair<uint16_t, uint16_t>> translations{{0x0804, 936}, {0x0409, 1200}};
  EXPECT_EQ(info->translations, translations);

  Outcome inspected = RunPack({"inspect", Out()});
  EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
  EXPECT_EQ(testing::InspectLine(inspected.out, "file version"), "2.5.1.0");
  EXPECT_EQ(testing::InspectLine(inspected.out, "version text 0804/936 ProductName"), "演示软件 专业版");
  EXPECT_EQ(testing::InspectLine(inspected.out, "signature"), "none");
  EXPECT_EQ(testing::InspectLine(inspected.out, "seal").rfind("matches", 0), 0u);
}

TEST_F(ResourcesBuildTest, ProductNameDefaultsToTheSoftwareName) {
  Outcome built = Build(Out(), {"--set", "version=1"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  Outcome inspected = RunPack({"inspect", Out()});
  EXPECT_EQ(testing::InspectLine(inspected.out, "version text 0409/1200 ProductName"), "演示软件");
  EXPECT_EQ(testing::InspectLine(inspected.out, "version text 0409/1200 CompanyName"),
            "<missing version text 0409/1200 CompanyName>");
}

TEST_F(ResourcesBuildTest, ValuesTheResourceCannotHoldAreRefusedWithOneLine) {
  struct Case {
    const char* what;
    std::string manifest;
    std::vector<std::string> arguments;
    const char* message;
    int exitCode;
    // clang-format off
  } cases[] = {
      {"five numbers", "version = \"1.2.3.4.5\"\n", {}, "setup.toml:4:11: error: 'version': \"1.2.3.4.5\" has more than 4 numbers", 1},
      {"a number above 65535", "", {"--set", "version=1.70000"}, "--set: 'version': \"1.70000\" is not 1 to 4 numbers", 2},
      {"U+0000 in a text", "publisher = \"a\\u0000b\"\n", {}, "setup.toml:4:13: error: 'publisher' may not hold the character U+0000", 1},
      {"a text too long", "description = \"" + std::string(1001, 'x') + "\"\n", {}, "'description' is longer than the version information holds", 1},
      {"two lines", "copyright = \"a\\nb\"\n", {}, "'copyright' must be one line", 1},
      {"malformed UTF-8 from the command line", "", {"--set", "product_name=\xE6\xBC"}, "'product_name' is not valid UTF-8", 2},
      {"a password in the manifest", "[signing]\npassword = \"secret\"\n", {}, "'signing.password' is not allowed", 1},
      {"an unknown signing key", "[signing]\ncert = \"a.p12\"\n", {}, "unknown key 'signing.cert'", 1},
      {"signing through --set", "", {"--set", "signing.pkcs12=a.p12"}, "give signing with --sign-pkcs12", 2},
      {"a missing certificate", "", {"--sign-pkcs12", "missing.p12"}, "missing.p12: cannot sign: no such file", 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    Write(c.manifest);
    Outcome built = Build(Out(), c.arguments);
    EXPECT_EQ(built.exitCode, c.exitCode) << c.what << ": " << built.err;
    EXPECT_NE(built.err.find(c.message), std::string::npos) << c.what << ": " << built.err;
    EXPECT_EQ(std::count(built.err.begin(), built.err.end(), '\n'), 1) << c.what << ": " << built.err;
    EXPECT_FALSE(fs::exists(Out())) << c.what;
  }
}

// A throwaway certificate authority and a code-signing certificate it issued, in a PKCS#12 file
// protected by a password kept in a file.
class SigningTest : public ResourcesBuildTest {
 protected:
  void SetUp() override {
    ResourcesBuildTest::SetUp();
    for (const char* tool : {"openssl", "osslsigncode"}) {
      if (RunShell(std::string("command -v ") + tool).exitCode != 0)
        GTEST_SKIP() << "SKIPPED: " << tool << " is missing";
    }
    Outcome made = testing::MakeThrowawaySigner(folder_.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  Outcome Verify(const std::string& file) {
    return RunShell("osslsigncode verify -in " + Quote(file) + " -CAfile " + Quote((folder_ / "ca.pem").string()));
  }

  // The names in the test's folder that start with the name of `output`, sorted.
  std::vector<std::string> FilesNamedAfter(const std::string& output) {
    std::string name = fs::path(output).filename().string();
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_.path()))
      if (entry.path().filename().string().rfind(name, 0) == 0) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  std::vector<std::string> SignArguments() {
    return {"--sign-pkcs12", (folder_ / "signer.p12").string(), "--sign-password-file",
            (folder_ / "password.txt").string()};
  }
};

TEST_F(SigningTest, BuildSignsAndInspectShowsTheSigner) {
  Write(kVersionKeys);
  Outcome built = Build(Out(), SignArguments());
  ASSERT_EQ(built.exitCode, 0) << built.err;
  Outcome verified = Verify(Out());
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;

  std::string installer = ReadFile(Out());
  EXPECT_TRUE(pe::CarriesSignature(installer));
  EXPECT_EQ(pe::ComputeChecksum(installer), [&] {
    uint32_t pe = static_cast<unsigned char>(installer[0x3C]) | static_cast<unsigned char>(installer[0x3D]) << 8;
    std::string_view field(installer.data() + pe + 24 + 64, 4);
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(field[k]);
    return v;
  }());
  std::string error;
  EXPECT_TRUE(PackageInInstaller(installer, error)) << error;

  Outcome inspected = RunPack({"inspect", Out(), "--ca-file", (folder_ / "ca.pem").string()});
  EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
  EXPECT_EQ(testing::InspectLine(inspected.out, "signature"), "present");
  EXPECT_EQ(testing::InspectLine(inspected.out, "signer"), "/CN=示例软件公司/O=Example Ltd");
  EXPECT_EQ(testing::InspectLine(inspected.out, "signature verifies"), "yes");
  EXPECT_EQ(testing::InspectLine(inspected.out, "seal").rfind("matches", 0), 0u);
  EXPECT_EQ(testing::InspectLine(inspected.out, "file version"), "2.5.1.0");

  // One byte changed in the package after signing: the signature no longer verifies.
  std::string changed = installer;
  changed[changed.size() / 2] ^= 1;
  WriteFile(Out("changed.exe"), changed);
  EXPECT_NE(Verify(Out("changed.exe")).exitCode, 0);
  Outcome inspectChanged = RunPack({"inspect", Out("changed.exe"), "--ca-file", (folder_ / "ca.pem").string()});
  EXPECT_EQ(testing::InspectLine(inspectChanged.out, "signature verifies").rfind("no (", 0), 0u) << inspectChanged.out;
  EXPECT_NE(inspectChanged.err.find("the signature does not verify"), std::string::npos);
}

TEST_F(SigningTest, TheManifestsSigningTableSignsToo) {
  Write("[signing]\npkcs12 = \"signer.p12\"\npassword_file = \"password.txt\"\n");
  Outcome built = Build(Out());
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(Verify(Out()).exitCode, 0);
}

TEST_F(SigningTest, SignCommandSignsAnInstallerBuiltEarlier) {
  ASSERT_EQ(Build(Out()).exitCode, 0);
  std::string unsignedBytes = ReadFile(Out());
  std::vector<std::string> arguments{"sign", Out(), "-o", Out("signed.exe"), "--quiet"};
  for (const std::string& a : SignArguments()) arguments.push_back(a);
  Outcome signedRun = RunPack(arguments);
  ASSERT_EQ(signedRun.exitCode, 0) << signedRun.err;
  EXPECT_EQ(Verify(Out("signed.exe")).exitCode, 0);
  EXPECT_EQ(ReadFile(Out()), unsignedBytes);
  // In place, without -o.
  arguments = {"sign", Out(), "--quiet"};
  for (const std::string& a : SignArguments()) arguments.push_back(a);
  ASSERT_EQ(RunPack(arguments).exitCode, 0);
  EXPECT_EQ(Verify(Out()).exitCode, 0);
}

TEST_F(SigningTest, AFailedSigningLeavesNoFileAndNoPassword) {
  WriteFile(folder_ / "wrong.txt", "not the password\n");
  Outcome built = Build(Out(), {"--sign-pkcs12", (folder_ / "signer.p12").string(), "--sign-password-file",
                                (folder_ / "wrong.txt").string()});
  EXPECT_EQ(built.exitCode, 1);
  EXPECT_EQ(built.err, "onesetup-pack: wrong password in " + (folder_ / "wrong.txt").string() + " for " +
                           (folder_ / "signer.p12").string() + "\n");
  EXPECT_EQ(built.err.find("not the password"), std::string::npos);
  EXPECT_EQ(FilesNamedAfter(Out()), std::vector<std::string>());
}

// What the signer says when it fails, as one plain line; the key and the time-stamp address's form
// are checked before the payload is zipped.
TEST_F(SigningTest, SigningProblemsAreFoundEarlyAndSaidPlainly) {
  std::string p12 = (folder_ / "signer.p12").string(), password = (folder_ / "password.txt").string();
  WriteFile(folder_ / "wrong.txt", "not the password\n");
  WriteFile(folder_ / "not.p12", "just text");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
    int exitCode;
  } cases[] = {
      {"wrong password",
       {"--sign-pkcs12", p12, "--sign-password-file", (folder_ / "wrong.txt").string()},
       "onesetup-pack: wrong password in " + (folder_ / "wrong.txt").string() + " for " + p12,
       1},
      {"no password",
       {"--sign-pkcs12", p12},
       "onesetup-pack: " + p12 + " needs a password: give it in a file with --sign-password-file",
       1},
      {"not a PKCS#12 file",
       {"--sign-pkcs12", (folder_ / "not.p12").string()},
       "onesetup-pack: " + (folder_ / "not.p12").string() + ": not a PKCS#12 file with a certificate and its key",
       1},
      {"time-stamp address of another scheme",
       {"--timestamp", "ftp://tsa.example.invalid/"},
       "onesetup-pack: time-stamp service 'ftp://tsa.example.invalid/' is not an http:// or https:// address",
       2},
      {"time-stamp address without host",
       {"--timestamp", "http:///tsa"},
       "onesetup-pack: time-stamp service 'http:///tsa' names no host",
       2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    if (arguments.front() == "--timestamp")
      arguments.insert(arguments.end(), {"--sign-pkcs12", p12, "--sign-password-file", password});
    Outcome built = Build(Out(), arguments);
    EXPECT_EQ(built.exitCode, c.exitCode) << c.what << ": " << built.err;
    EXPECT_EQ(built.err, c.message + "\n") << c.what;
    EXPECT_EQ(FilesNamedAfter(Out()), std::vector<std::string>()) << c.what;
  }

  // A service that cannot be reached is known only when the installer is signed (port 9 of this
  // machine takes no connection).
  std::vector<std::string> arguments = SignArguments();
  arguments.insert(arguments.end(), {"--timestamp", "http://127.0.0.1:9/tsa"});
  Outcome unreachable = Build(Out(), arguments);
  EXPECT_EQ(unreachable.exitCode, 1);
  EXPECT_NE(unreachable.err.find("onesetup-pack: " + Out() +
                                 ": signing failed: cannot reach the time-stamp service http://127.0.0.1:9/tsa\n"),
            std::string::npos)
      << unreachable.err;
  EXPECT_EQ(FilesNamedAfter(Out()), std::vector<std::string>());

  // The summary names the signer.
  std::vector<std::string> loud{"build", (folder_ / "setup.toml").string(), "-o", Out(), "--stub", stub_.string()};
  for (const std::string& a : SignArguments()) loud.push_back(a);
  Outcome built = RunPack(loud);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_NE(built.out.find("\nsigned by CN=示例软件公司, O=Example Ltd\n"), std::string::npos) << built.out;
}

// A signer that takes its time, as a time-stamp request can: a fake osslsigncode first on the PATH
// that starts a helper of its own and waits for it. The builder ended by SIGINT or SIGTERM
// meanwhile ends the signer and its helper, and leaves no file named after its output; an input
// signed in place stays as it was.
TEST_F(SigningTest, InterruptedSigningLeavesNoFileAndNoSigner) {
  fs::path fake = folder_ / "slow-signer";
  std::string pids = (fake / "pids").string();
  WriteFile(fake / "osslsigncode", "#!/bin/sh\nsleep 30 &\necho \"$$ $!\" > " + Quote(pids + ".new") + " && mv " +
                                       Quote(pids + ".new") + " " + Quote(pids) + "\nwait\n");
  fs::permissions(fake / "osslsigncode", fs::perms::owner_all, fs::perm_options::add);
  ASSERT_EQ(Build(Out("unsigned.exe")).exitCode, 0);
  std::string unsignedBytes = ReadFile(Out("unsigned.exe"));
  std::vector<std::string> build{"build", (folder_ / "setup.toml").string(), "-o", Out(), "--stub", stub_.string()};
  std::vector<std::string> sign{"sign", Out("unsigned.exe"), "-o", Out()};
  std::vector<std::string> signInPlace{"sign", Out("unsigned.exe")};
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::string output, signal;
    int status;
  } cases[] = {
      {"build, SIGINT", build, Out(), "INT", 130},
      {"build, SIGTERM", build, Out(), "TERM", 143},
      {"sign, SIGTERM", sign, Out(), "TERM", 143},
      {"sign in place, SIGINT", signInPlace, Out("unsigned.exe"), "INT", 130},
  };
  for (Case& c : cases) {
    fs::remove(pids);
    for (const std::string& a : SignArguments()) c.arguments.push_back(a);
    // A program started in the background of a shell without job control ignores SIGINT: env
    // gives the builder its default back.
    std::string script =
        "PATH=" + Quote(fake.string()) + ":$PATH env --default-signal=INT " + testing::PackCommandLine(c.arguments) +
        " & pid=$!; for i in $(seq 1 1000); do [ -e " + Quote(pids) + " ] && break; sleep 0.01; done; [ -e " +
        Quote(pids) + " ] || echo 'the signer did not start'; kill -" + c.signal +
        " $pid; wait $pid; echo \"status: $?\"; read signer helper < " + Quote(pids) + "; " +
        "running() { state=$(sed 's/.*) //' /proc/$1/stat 2>/dev/null | cut -c1); [ -n \"$state\" ] && [ \"$state\" != "
        "Z ]; }; " +
        "for i in $(seq 1 200); do running $signer || running $helper || break; sleep 0.01; done; " +
        "for p in $signer $helper; do if running $p; then echo \"left running: $p\"; kill -KILL $p; fi; done";
    Outcome run = RunShell("bash -c " + Quote(script));
    EXPECT_EQ(run.out, "status: " + std::to_string(c.status) + "\n") << c.what << ": " << run.err;
    std::vector<std::string> expected;
    if (c.output == Out("unsigned.exe")) expected.push_back("unsigned.exe");
    EXPECT_EQ(FilesNamedAfter(c.output), expected) << c.what;
    EXPECT_EQ(ReadFile(Out("unsigned.exe")), unsignedBytes) << c.what;
  }
}

// Signed builds of one output at the same time each sign a file of their own: all succeed, and the
// output is one of their complete signed installers.
TEST_F(SigningTest, ConcurrentSignedBuildsOfOneOutputAllSucceed) {
  std::vector<std::string> arguments{"build", (folder_ / "setup.toml").string(), "-o", Out(), "--stub", stub_.string(),
                                     "-q"};
  for (const std::string& a : SignArguments()) arguments.push_back(a);
  std::string command = "pids=; for i in 1 2 3 4; do " + testing::PackCommandLine(arguments) +
                        " & pids=\"$pids $!\"; done; codes=; for p in $pids; do wait $p; codes=\"$codes $?\"; done; " +
                        "echo $codes";
  Outcome together = RunShell(command);
  EXPECT_EQ(together.out, "0 0 0 0\n") << together.err;
  Outcome verified = Verify(Out());
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  std::string error;
  EXPECT_TRUE(PackageInInstaller(ReadFile(Out()), error)) << error;
  EXPECT_EQ(FilesNamedAfter(Out()), std::vector<std::string>{"setup.exe"});
}

}  // namespace
}  // namespace onesetup

namespace onesetup {
namespace {

// `inspect --json` read by Python says what the text output says; --field gives the version and
// the signer; --require-signature fails an installer that is unsigned or whose signature breaks.
TEST_F(SigningTest, InspectForScripts) {
  if (RunShell("command -v python3").exitCode != 0) GTEST_SKIP() << "SKIPPED: no python3";
  Write(kVersionKeys);
  ASSERT_EQ(Build(Out("unsigned.exe")).exitCode, 0);
  ASSERT_EQ(Build(Out(), SignArguments()).exitCode, 0);
  std::string ca = (folder_ / "ca.pem").string();
  Outcome text = RunPack({"inspect", Out(), "--ca-file", ca});
  Outcome json = RunPack({"inspect", Out(), "--ca-file", ca, "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  WriteFile(folder_ / "inspect.json", json.out);
  // The JSON turned back into the text output's lines.
  Outcome lines = RunShell(
      "python3 -c 'import json,sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "print(\"seal: \" + (\"matches\" if d[\"seal\"][\"matches\"] else \"DOES NOT MATCH\"))\n"
      "for k, v in d[\"fields\"].items(): print(k + \": \" + (v if isinstance(v, str) else str(v[\"size\"]) + \" "
      "bytes\"))\n"
      "print(\"file version: \" + d[\"version_information\"][\"file_version\"])\n"
      "for t in d[\"version_information\"][\"texts\"]: print(\"version text %s/%d %s: %s\" % (t[\"language\"], "
      "t[\"code_page\"], t[\"key\"], t[\"text\"]))\n"
      "print(\"signer: \" + d[\"signature\"][\"signer\"])\n"
      "print(\"signature verifies: \" + (\"yes\" if d[\"signature\"][\"verifies\"] else \"no\"))\n"
      "for e in d[\"archive\"][\"entries\"]: print(\"entry: %s %d %d %s %s\" % (e[\"method\"], e[\"size\"], "
      "e[\"packed\"], "
      "e[\"crc32\"], e[\"name\"]))\n"
      "' " +
      Quote((folder_ / "inspect.json").string()));
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  std::istringstream in(lines.out);
  size_t compared = 0;
  for (std::string line; std::getline(in, line); ++compared) {
    if (line.rfind("entry: ", 0) == 0) {
      std::istringstream parts(line.substr(7));
      std::string method, size, packed, crc, name;
      parts >> method >> size >> packed >> crc >> name;
      EXPECT_TRUE(
          std::regex_search(text.out, std::regex("\n  " + method + " +" + size + " +" + packed + "  " + crc + "  " +
                                                 std::regex_replace(name, std::regex(R"([.\\])"), R"(\$&)") + "\n")))
          << line;
      continue;
    }
    std::string key = line.substr(0, line.find(": "));
    std::string textLine = key + ": " + testing::InspectLine(text.out, key);
    if (key == "seal") textLine = textLine.substr(0, line.size());
    EXPECT_EQ(textLine, line);
  }
  EXPECT_GT(compared, 15u) << lines.out;

  Outcome version = RunPack({"inspect", Out(), "--field", "version"});
  EXPECT_EQ(version.out, "2.5.1.0\n");
  Outcome signer = RunPack({"inspect", Out(), "--field", "signer", "--ca-file", ca});
  EXPECT_EQ(signer.out, "/CN=示例软件公司/O=Example Ltd\n");
  EXPECT_EQ(RunPack({"inspect", Out("unsigned.exe"), "--field", "signer"}).exitCode, 1);

  EXPECT_EQ(RunPack({"inspect", Out(), "--require-signature", "--ca-file", ca}).exitCode, 0);
  Outcome unsignedRun = RunPack({"inspect", Out("unsigned.exe"), "--require-signature"});
  EXPECT_EQ(unsignedRun.exitCode, 1);
  EXPECT_NE(unsignedRun.err.find("unsigned.exe: not signed (--require-signature)"), std::string::npos)
      << unsignedRun.err;
  std::string changed = ReadFile(Out());
  changed[changed.size() / 2] ^= 1;
  WriteFile(Out("changed.exe"), changed);
  Outcome broken = RunPack({"inspect", Out("changed.exe"), "--require-signature", "--ca-file", ca, "--json"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.err.find("the signature does not verify"), std::string::npos) << broken.err;
}

}  // namespace
}  // namespace onesetup
