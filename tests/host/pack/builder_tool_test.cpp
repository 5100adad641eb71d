// onesetup-pack as scripts and packagers drive it: `help COMMAND`, the version flags, the exit
// codes (2 for what was typed wrong, 1 for what failed), warnings under -q and --strict, and the
// stub found from where the builder is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "pack_test_support.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::RunPack;
using testing::RunShell;
using testing::TempFolder;
using testing::WriteFile;

size_t LineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(HelpAndVersion, HelpCommandPrintsTheCommandsOwnHelp) {
  for (const char* command : {"build", "init", "embed", "inspect", "sign"}) {
    Outcome asked = RunPack({"help", command});
    Outcome flag = RunPack({command, "--help"});
    EXPECT_EQ(asked.exitCode, 0) << command << ": " << asked.err;
    EXPECT_EQ(asked.out, flag.out) << command;
    EXPECT_NE(asked.out.find(std::string("Usage: onesetup-pack ") + command), std::string::npos) << asked.out;
  }
  Outcome all = RunPack({"help"});
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.out, RunPack({"--help"}).out);

  Outcome unknown = RunPack({"help", "biuld"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err,
            "onesetup-pack: help: unknown command 'biuld' (the commands are build, init, embed, inspect, sign)\n");
  EXPECT_EQ(RunPack({"help", "build", "init"}).exitCode, 2);
}

TEST(HelpAndVersion, ShortVersionFlags) {
  Outcome version = RunPack({"--version"});
  ASSERT_EQ(version.exitCode, 0);
  for (const char* flag : {"-V", "-v"}) {
    Outcome shortFlag = RunPack({flag});
    EXPECT_EQ(shortFlag.exitCode, 0) << flag << ": " << shortFlag.err;
    EXPECT_EQ(shortFlag.out, version.out) << flag;
  }
}

// A starter project from `init` that builds without a warning.
class StarterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = testing::StubFor(folder_);
    ASSERT_EQ(RunPack({"init", (folder_ / "starter").string(), "--name", "Demo", "-q"}).exitCode, 0);
  }
  Outcome Build(std::vector<std::string> extra) {
    std::vector<std::string> arguments{
        "build", (folder_ / "starter/onesetup.toml").string(), "-o", Out(), "--stub", stub_.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunPack(arguments, {"SOURCE_DATE_EPOCH="});
  }
  std::string Out() const { return (folder_ / "setup.exe").string(); }

  TempFolder folder_;
  fs::path stub_;
};

TEST_F(StarterTest, QuietKeepsWarningsAndStrictTurnsThemIntoErrors) {
  Outcome quiet = Build({"-q", "--set", "shortcut.target=nope.exe"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err,
            "onesetup-pack: warning: the desktop shortcut points at 'nope.exe', which is not a file of the payload\n");
  fs::remove(Out());

  Outcome strict = Build({"-q", "--strict", "--set", "shortcut.target=nope.exe", "--set", "run_after_install=x.exe"});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("onesetup-pack: --set: no file of the payload is the program of 'x.exe' (--strict)\n"),
            std::string::npos)
      << strict.err;
  EXPECT_NE(strict.err.find("onesetup-pack: error: the desktop shortcut points at 'nope.exe', which is not a file of "
                            "the payload (--strict)\n"),
            std::string::npos)
      << strict.err;
  EXPECT_EQ(LineCount(strict.err), 2u) << strict.err;
  EXPECT_FALSE(fs::exists(Out()));
  for (const auto& item : fs::directory_iterator(folder_.path()))
    EXPECT_EQ(item.path().string().find(".partial"), std::string::npos) << item.path();

  Outcome clean = Build({"--strict", "-q"});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
}

// Whatever was typed wrong on the command line exits with 2, whichever check refuses it; what
// fails in the files exits with 1.
TEST_F(StarterTest, ExitCodesSayWhoseFaultItIs) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string messageHolds;
  } cases[] = {
      {{"--set", "compression_level=0"}, 2, "'compression_level' must be an integer from 1 to 9, not 0"},
      {{"--set", "version=1.70000"}, 2, "--set: 'version': \"1.70000\" is not 1 to 4 numbers"},
      {{"--set", "software_name=a/b"}, 2, "--set: 'software_name' holds '/' (U+002F)"},
      {{"--set", "help_page_url=ftp://example.invalid/"}, 2, "http:// or https://"},
      {{"--set", "payload=missing"}, 1, "the payload folder does not exist"},
      {{"--set", "license_file=missing.txt"}, 1, "missing.txt"},
      {{"--jobs", "0"}, 2, "--jobs"},
      {{"--bogus"}, 2, "--bogus"},
  };
  for (const Case& c : cases) {
    Outcome build = Build(c.arguments);
    EXPECT_EQ(build.exitCode, c.exitCode) << c.arguments.back() << ": " << build.err;
    EXPECT_NE(build.err.find(c.messageHolds), std::string::npos) << build.err;
    EXPECT_EQ(LineCount(build.err), 1u) << build.err;
    EXPECT_FALSE(fs::exists(Out())) << c.arguments.back();
  }
}

// The mistakes whose fix is known: the message names it, on one line, with exit code 1.
TEST_F(StarterTest, HintsForKnownMistakes) {
  fs::path manifest = folder_ / "starter/onesetup.toml";
  std::string original = testing::ReadFile(manifest);
  struct Case {
    const char* what;
    std::string manifestLine;  // appended to the manifest
    std::string licence;       // the licence file's bytes
    std::string messageHolds;
  } cases[] = {
      {"backslash in a basic string", "run_after_install = \"A\\app.exe\"\n", "ok\n",
       "escape sequence '\\a' (in a \"...\" string a backslash starts an escape: write a Windows path in single "
       "quotes, 'A\\app.exe', or double each backslash, \"A\\\\app.exe\")"},
      {"UTF-16 licence with a mark", "",
       std::string("\xFF\xFE"
                   "a\0b\0c\0\n\0",
                   10),
       "license.txt: the file is UTF-16, not UTF-8: convert it with: iconv -f UTF-16 -t UTF-8 "},
      {"UTF-16 licence without a mark", "", std::string("L\0i\0c\0e\0n\0c\0e\0 \0t\0e\0x\0t\0", 24),
       "the file is UTF-16, not UTF-8"},
      {"character outside code page 936", "", "price: 5₩\n",
       "license.txt:1:9: error: character '₩' (U+20A9) is not in code page 936 (the installer's texts are in code "
       "page 936, simplified Chinese and ASCII; only the version keys version, publisher, description, copyright "
       "and product_name take any Unicode character)"},
  };
  for (const Case& c : cases) {
    WriteFile(manifest, original + c.manifestLine);
    WriteFile(folder_ / "starter/license.txt", c.licence);
    Outcome build = Build({});
    EXPECT_EQ(build.exitCode, 1) << c.what << ": " << build.err;
    EXPECT_NE(build.err.find(c.messageHolds), std::string::npos) << c.what << ": " << build.err;
    EXPECT_EQ(LineCount(build.err), 1u) << c.what << ": " << build.err;
    EXPECT_FALSE(fs::exists(Out())) << c.what;
  }
}

// Top folders that would install beside the software's own, or under another name, are warned of.
TEST_F(StarterTest, WarnsOfStrayTopFolders) {
  ASSERT_EQ(RunPack({"init", (folder_ / "starter").string(), "--name", "Other", "--force", "-q"}).exitCode, 0);
  Outcome two = Build({"-q"});
  ASSERT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(two.err,
            "onesetup-pack: warning: the payload has 2 folders at its top ('Demo', 'Other'): all are installed side "
            "by side; the software's own is 'Other'\n");
  fs::remove_all(folder_ / "starter/payload/Other");
  fs::remove(Out());
  Outcome other = Build({"-q", "--set", "shortcut.target=Demo\\README.txt", "--strict"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(other.err,
            "onesetup-pack: error: the payload's top folder 'Demo' is not named after the software ('Other'): it is "
            "installed under its own name (--strict)\n");
}

// Version-control folders and editor backups stay out of the archive unless the manifest's
// exclude list says otherwise; --verbose names what was left out.
TEST_F(StarterTest, ExcludePatterns) {
  WriteFile(folder_ / "starter/payload/Demo/.git/config", "[core]\n");
  WriteFile(folder_ / "starter/payload/Demo/notes.txt~", "old");
  WriteFile(folder_ / "starter/payload/Demo/debug/app.pdb", "pdb");
  WriteFile(folder_ / "starter/payload/Demo/.git/a:b", "a name the installer would refuse");
  Outcome verbose = Build({"--verbose"});
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  EXPECT_NE(verbose.out.find("left out Demo/.git (exclude pattern '.git')\n"), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find("left out Demo/notes.txt~ (exclude pattern '*~')\n"), std::string::npos) << verbose.out;
  auto names = [&] {
    std::string listed = RunPack({"inspect", Out()}).out;
    return std::make_pair(listed.find("Demo/.git") != std::string::npos,
                          listed.find("Demo/debug/app.pdb") != std::string::npos);
  };
  EXPECT_EQ(names(), std::make_pair(false, true));
  fs::remove(Out());
  // The manifest's own list replaces the defaults.
  fs::remove_all(folder_ / "starter/payload/Demo/.git");
  Outcome own = Build({"-q", "--set", "exclude=debug/*.pdb,*.pdb"});
  ASSERT_EQ(own.exitCode, 0) << own.err;
  std::string listed = RunPack({"inspect", Out()}).out;
  EXPECT_EQ(listed.find("app.pdb"), std::string::npos);
  EXPECT_NE(listed.find("Demo/notes.txt~"), std::string::npos);
}

// Every name the installer would refuse is reported in the same run, one line each.
TEST_F(StarterTest, EveryRefusedNameInOneRun) {
  WriteFile(folder_ / "starter/payload/Demo/Aux.txt", "x");
  WriteFile(folder_ / "starter/payload/Demo/docs/a:b.txt", "x");
  WriteFile(folder_ / "starter/payload/Demo/docs/price₩.txt", "x");
  Outcome build = Build({"-q"});
  EXPECT_EQ(build.exitCode, 1);
  EXPECT_EQ(LineCount(build.err), 3u) << build.err;
  for (const char* name : {"Demo/Aux.txt: 'Aux' is a reserved device name", "Demo/docs/a:b.txt: ",
                           "Demo/docs/price₩.txt: the name's character '₩' (U+20A9) is not in code page 936"})
    EXPECT_NE(build.err.find(std::string("onesetup-pack: ") + (folder_ / "starter/payload").string() + "/" + name),
              std::string::npos)
        << name << ": " << build.err;
  EXPECT_FALSE(fs::exists(Out()));
}

// The builder copied into a tree of its own, as `cmake --install` or the Windows archive lays it
// out, with no stub given.
TEST(StubLocation, FoundFromTheBuildersOwnPlace) {
  TempFolder folder;
  WriteFile(folder / "package.bin", "<安装数据></安装数据>");
  std::string stub = testing::MinimalStub();
  struct Layout {
    const char* builder;
    const char* stub;
  } layouts[] = {
      {"usr/bin/onesetup-pack", "usr/lib/onesetup/onesetup-stub.exe"},
      {"zip/onesetup-pack", "zip/onesetup-stub.exe"},
  };
  for (const Layout& layout : layouts) {
    fs::path builder = folder / layout.builder;
    fs::create_directories(builder.parent_path());
    fs::copy_file(ONESETUP_PACK_EXE, builder);
    WriteFile(folder / layout.stub, stub);
    // Started through a link elsewhere, as /usr/local/bin links often are: the builder's own file
    // counts, not the name it was started by.
    fs::path link = folder / (std::string(layout.builder).substr(0, 3) + "-link");
    fs::create_symlink(builder, link);
    fs::path output = folder / (std::string(layout.builder).substr(0, 3) + ".exe");
    Outcome embed =
        RunShell("env ONESETUP_STUB= " +
                 testing::PackCommandLine({"embed", (folder / "package.bin").string(), "-o", output.string(), "-q"},
                                          link.string()));
    EXPECT_EQ(embed.exitCode, 0) << layout.builder << ": " << embed.err;
    EXPECT_TRUE(fs::exists(output)) << layout.builder;
  }

  // No stub anywhere: every place looked at is named.
  fs::path alone = folder / "alone/bin/onesetup-pack";
  fs::create_directories(alone.parent_path());
  fs::copy_file(ONESETUP_PACK_EXE, alone);
  Outcome none = RunShell("env ONESETUP_STUB= " + testing::PackCommandLine({"embed", (folder / "package.bin").string(),
                                                                            "-o", (folder / "none.exe").string()},
                                                                           alone.string()));
  if (fs::exists(testing::BuiltStub("windows"))) GTEST_SKIP() << "SKIPPED: the build tree's stub is found last";
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("onesetup-pack: no installer stub: looked at " + (folder / "alone/lib/onesetup").string() +
                          "/onesetup-stub.exe, " + (folder / "alone/bin").string() + "/onesetup-stub.exe, "),
            std::string::npos)
      << none.err;
  EXPECT_NE(none.err.find("; give one with --stub or ONESETUP_STUB\n"), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(folder / "none.exe"));
}

}  // namespace
}  // namespace onesetup

namespace onesetup {
namespace {

// `init FOLDER` names the software after the folder and prints a next command that a shell takes
// as it is, even for a folder name with blanks and quotes; `build FOLDER` takes its onesetup.toml.
TEST(InitAndBuildFolder, NamedAfterTheFolderAndTheHintRunsAsPrinted) {
  TempFolder folder;
  fs::path stub = testing::StubFor(folder);
  struct Case {
    std::string folder, name;
  } cases[] = {
      {"mysoft", "mysoft"}, {"my soft", "my soft"}, {"it's", "it's"}, {"v1.", "Demo"}, {"我的软件", "我的软件"}};
  for (const Case& c : cases) {
    Outcome init = RunShell("cd " + testing::Quote(folder.path().string()) + " && " +
                            testing::PackCommandLine({"init", c.folder}));
    ASSERT_EQ(init.exitCode, 0) << c.folder << ": " << init.err;
    std::string hint = init.out.substr(init.out.find("build the installer with: ") + 26);
    ASSERT_EQ(hint.rfind("onesetup-pack ", 0), 0u) << init.out;
    hint = hint.substr(14, hint.find('\n') - 14);
    // The hint run by a shell, from the folder init ran in.
    Outcome build = RunShell("cd " + testing::Quote(folder.path().string()) +
                             " && env SOURCE_DATE_EPOCH= " + testing::Quote(ONESETUP_PACK_EXE) + " " + hint +
                             " -q --stub " + testing::Quote(stub.string()));
    ASSERT_EQ(build.exitCode, 0) << c.folder << ": " << hint << ": " << build.err;
    EXPECT_EQ(build.err, "") << c.folder;
    fs::path installer = folder / (c.name + "Setup.exe");
    ASSERT_TRUE(fs::exists(installer)) << hint;
    EXPECT_EQ(testing::InspectLine(RunPack({"inspect", installer.string()}).out, "software_name"), c.name);
  }
}

}  // namespace
}  // namespace onesetup

namespace onesetup {
namespace {

// The manual page renders without a warning and names every option that --help shows; the
// completion script offers them.
TEST(ManualPage, RendersCleanlyAndNamesEveryOption) {
  if (!testing::HaveProgram("man")) GTEST_SKIP() << "SKIPPED: no man";
  TempFolder folder;
  Outcome page = RunPack({"--manual-page"});
  ASSERT_EQ(page.exitCode, 0) << page.err;
  WriteFile(folder / "onesetup-pack.1", page.out);
  Outcome rendered =
      RunShell("MANWIDTH=80 man --warnings -l " + testing::Quote((folder / "onesetup-pack.1").string()) + " | col -bx");
  ASSERT_EQ(rendered.exitCode, 0);
  EXPECT_EQ(rendered.err, "");
  Outcome completion = RunPack({"--bash-completion"});
  WriteFile(folder / "completion.bash", completion.out);
  EXPECT_EQ(RunShell("bash -n " + testing::Quote((folder / "completion.bash").string())).exitCode, 0);
  for (const char* command : {"build", "init", "embed", "inspect", "sign"}) {
    EXPECT_NE(rendered.out.find(std::string("onesetup-pack ") + command + " [OPTIONS]"), std::string::npos) << command;
    std::string help = RunPack({"help", command}).out;
    std::regex option(R"(--[a-z0-9-]+)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
      std::string name = it->str();
      if (name == "--help") continue;
      EXPECT_NE(rendered.out.find(name), std::string::npos) << command << " " << name;
      EXPECT_NE(completion.out.find(" " + name), std::string::npos) << command << " " << name;
    }
  }
  for (const char* section : {"EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "MANIFEST KEYS", "compression_level"})
    EXPECT_NE(rendered.out.find(section), std::string::npos) << section;
}

}  // namespace
}  // namespace onesetup
