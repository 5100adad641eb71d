// The checks of `build` that need no builder run: the values of run_after_install and
// help_page_url, the payload's files as the installer looks them up, and the output's place.
#include <gtest/gtest.h>

#include <filesystem>

#include "pack/build_checks.h"
#include "pack_test_support.h"

namespace onesetup::build {
namespace {

namespace fs = std::filesystem;
using onesetup::testing::TempFolder;
using onesetup::testing::WriteFile;

manifest::Setting SettingOf(std::string value, std::string origin = "setup.toml:4:21") {
  return {std::move(value), std::move(origin), {}};
}

TEST(BuildChecks, RunAfterInstallMustBeRelative) {
  struct Case {
    std::string run;  // code page 936, as the package holds it
    bool refused;
  } cases[] = {
      {"", false},
      {"App\\run.exe", false},
      {"run.exe --quiet", false},
      {"App/run.exe", false},
      {"\\run.exe", true},
      {"/run.exe", true},
      {"C:\\run.exe", true},
      {"C:run.exe", true},
      {"\\\\host\\x", true},
      {"x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    manifest::Setting setting = SettingOf(c.run);
    Outcome failed = CheckRunAfterInstall(&setting, c.run);
    ASSERT_EQ(failed.has_value(), c.refused);
    if (!failed) continue;
    EXPECT_TRUE(failed->wholeLine);
    EXPECT_EQ(failed->exitCode, 1);
    EXPECT_EQ(failed->message.rfind("setup.toml:4:21: error: 'run_after_install' must be relative", 0), 0u)
        << failed->message;
  }
  // Given with --set, the same value is a usage error.
  manifest::Setting typed = SettingOf("/run.exe", std::string(manifest::kCommandLineOrigin));
  Outcome failed = CheckRunAfterInstall(&typed, typed.value);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->exitCode, 2);
  EXPECT_EQ(failed->message.rfind("onesetup-pack: --set: ", 0), 0u) << failed->message;
}

TEST(BuildChecks, HelpPageUrlTakesOnlyWebAddresses) {
  struct Case {
    std::string url;
    std::string refusalHolds;  // empty: taken
  } cases[] = {
      {"", ""},
      {"https://example.org/help", ""},
      {"http://example.org/a b", ""},
      {"file:///C:/Windows/System32/calc.exe", "must be a web address starting with http:// or https://"},
      {"javascript:alert(1)", "must be a web address"},
      {"\\\\host\\share\\page.html", "must be a web address"},
      {"https://example.org/\x01", "control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    manifest::Setting setting = SettingOf(c.url);
    Outcome failed = CheckHelpPageUrl(&setting, c.url);
    ASSERT_EQ(failed.has_value(), !c.refusalHolds.empty());
    if (!failed) continue;
    EXPECT_NE(failed->message.find("'help_page_url' "), std::string::npos) << failed->message;
    EXPECT_NE(failed->message.find(c.refusalHolds), std::string::npos) << failed->message;
  }
  EXPECT_FALSE(CheckHelpPageUrl(nullptr, ""));
}

payload::Listing ListingOf(std::initializer_list<std::pair<std::string, bool>> entries) {
  payload::Listing listing;
  for (const auto& [name, isFolder] : entries) {
    payload::Entry entry;
    entry.name = name;
    entry.shownName = name;
    entry.isFolder = isFolder;
    listing.entries.push_back(entry);
  }
  return listing;
}

TEST(BuildChecks, PayloadHasFileAsTheInstallerLooksItUp) {
  // "\x95\x5C" is one character whose trail byte is the byte of '\'; "\x81\x61" one whose trail
  // byte is the byte of 'a'.
  payload::Listing listing = ListingOf({{"App/", true},
                                        {"App/bin/", true},
                                        {"App/bin/Run.exe", false},
                                        {"App/\x95\x5C.exe", false},
                                        {"App/\x81\x61.txt", false}});
  struct Case {
    std::string path;
    bool found;
  } cases[] = {
      {"App\\bin\\Run.exe", true},  {"app\\BIN\\run.EXE", true},
      {"App/bin/Run.exe", true},    {"App\\bin", false},  // a folder is no file
      {"App\\bin\\Run.ex", false},  {"App\\bin\\Run.exe ", false},
      {"App\\\x95\x5C.exe", true},  {"App\\\x95/.exe", false},  // a trail byte is not a separator
      {"App\\\x81\x41.txt", false},                             // nor a letter of either case
      {"App\\\x81\x61.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PayloadHasFile(listing, c.path), c.found);
  }
}

TEST(BuildChecks, PayloadWarningsNameWhatTheInstallerWouldNotFind) {
  payload::Listing listing =
      ListingOf({{"Tool/", true}, {"Tool/Tool.exe", false}, {"Tool/bin/", true}, {"Tool/bin/setup helper.exe", false}});
  struct Case {
    std::string run, shortcut;
    std::vector<std::string> warnings;  // each: what it holds; run_after_install's are marked "@"
  } cases[] = {
      {"", "", {}},
      {"Tool\\Tool.exe --first-run", "", {}},
      {"Tool\\Tool --first-run", "", {}},          // found with ".exe"
      {"Tool\\bin\\setup helper.exe /s", "", {}},  // a name with a blank
      {"Tool\\Missing.exe", "", {"@no file of the payload is the program of 'Tool\\Missing.exe'"}},
      {"", "Tool\\Tool.exe|Tool|", {}},
      {"", "Tool\\Other.exe|Tool", {"the desktop shortcut points at 'Tool\\Other.exe', which is not a file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run + " / " + c.shortcut);
    std::vector<PayloadWarning> warnings = PayloadWarnings(listing, "Tool", "Tool", c.run, c.shortcut);
    ASSERT_EQ(warnings.size(), c.warnings.size());
    for (size_t i = 0; i < warnings.size(); ++i) {
      bool atRun = c.warnings[i][0] == '@';
      EXPECT_EQ(warnings[i].atRunAfterInstall, atRun);
      EXPECT_NE(warnings[i].message.find(c.warnings[i].substr(atRun ? 1 : 0)), std::string::npos)
          << warnings[i].message;
    }
  }
  // The default target is the software's own program, named so in the warning.
  std::vector<PayloadWarning> warnings = PayloadWarnings(listing, "Other", "Other", "", "");
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings.back().message.find("'Other\\Other.exe', which is not a file of the payload (the default target"),
            std::string::npos)
      << warnings.back().message;
}

TEST(BuildChecks, OutputPlace) {
  TempFolder folder;
  WriteFile(folder / "payload/App/App.exe", "MZ");
  WriteFile(folder / "setup.toml", "software_name = \"App\"\n");
  fs::create_directories(folder / "out");
  fs::create_hard_link(folder / "setup.toml", folder / "out/linked.exe");
  std::vector<Input> inputs{{"the manifest", folder / "setup.toml"},
                            {"the payload file App.exe", folder / "payload/App/App.exe"}};
  struct Case {
    fs::path output;
    std::string refusalHolds;  // empty: the output may be written there
  } cases[] = {
      {folder / "out/setup.exe", ""},
      {folder / "setup.exe", ""},
      {folder / "out", ": cannot write: it is a folder"},
      {folder / "missing/setup.exe", ": cannot write: the folder "},
      {folder / "setup.toml", ": is the manifest; write the installer elsewhere"},
      {folder / "out/linked.exe", ": is the manifest; write the installer elsewhere"},  // a hard link
      {folder / "out/../payload/App/App.exe", ": is the payload file App.exe"},
      {folder / "payload/setup.exe", ": the output lies inside the payload folder"},
      {folder / "payload/App/setup.exe", ": the output lies inside the payload folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.string());
    Outcome failed = CheckOutputPlace(c.output, folder / "payload", inputs);
    ASSERT_EQ(failed.has_value(), !c.refusalHolds.empty());
    if (!failed) continue;
    EXPECT_FALSE(failed->wholeLine);
    EXPECT_EQ(failed->exitCode, 1);
    EXPECT_NE(failed->message.find(c.refusalHolds), std::string::npos) << failed->message;
  }
}

}  // namespace
}  // namespace onesetup::build
