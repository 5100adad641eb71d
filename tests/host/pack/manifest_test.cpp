// The manifest: keys, types, lines in messages, and command-line overrides.
#include <gtest/gtest.h>

#include "pack/manifest.h"
#include "pack_test_support.h"

namespace onesetup::manifest {
namespace {

namespace fs = std::filesystem;
using onesetup::testing::TempFolder;
using onesetup::testing::WriteFile;

std::optional<Manifest> LoadText(const TempFolder& folder, const std::string& text, std::string& error) {
  WriteFile(folder / "setup.toml", text);
  return Load(folder / "setup.toml", error);
}

TEST(Manifest, ReadsEveryKind) {
  TempFolder folder;
  std::string error;
  auto manifest = LoadText(folder, R"(
software_name = "演示"
payload = "files"
processes_to_end = ["a.exe", "b.exe"]
compression = "stored"
compression_level = 9
license_text = """
line 1
line 2"""

[shortcut]
target = "演示\\a.exe"
description = "desc"
)",
                           error);
  ASSERT_TRUE(manifest) << error;
  EXPECT_EQ(manifest->Find("software_name")->value, "演示");
  EXPECT_EQ(manifest->Find("software_name")->origin, (folder / "setup.toml").string() + ":2:17");
  EXPECT_EQ(manifest->PathOf(*manifest->Find("payload")), folder.path() / "files");
  EXPECT_EQ(manifest->Find("processes_to_end")->value, "a.exe,b.exe");
  EXPECT_EQ(manifest->Find("compression")->value, "stored");
  EXPECT_EQ(manifest->Find("compression_level")->value, "9");
  EXPECT_EQ(manifest->Find("license_text")->value, "line 1\nline 2");
  EXPECT_EQ(manifest->Find("shortcut.target")->value, "演示\\a.exe");
  EXPECT_EQ(manifest->Find("shortcut.description")->value, "desc");
  EXPECT_EQ(manifest->Find("shortcut.name"), nullptr);
  EXPECT_TRUE(CheckComplete(*manifest, error)) << error;
}

TEST(Manifest, ErrorsNameTheKeyAndTheLine) {
  struct Case {
    std::string text;
    std::string errorHolds;
  } cases[] = {
      {"software_name = \"x\"\nlicence_title = \"t\"\n",
       "setup.toml:2:1: error: unknown key 'licence_title' (did you mean 'license_title'?)"},
      {"sofware_name = \"x\"\n", "setup.toml:1:1: error: unknown key 'sofware_name' (did you mean 'software_name'?)"},
      {"\n\nsoftware_name = 5\n", "setup.toml:3:17: error: 'software_name' must be a string, not an integer"},
      {"payload = [\"a\"]\n", "setup.toml:1:11: error: 'payload' must be a string, not an array"},
      {"compression = \"zstd\"\n", "setup.toml:1:15: error: 'compression' must be one of the strings"},
      {"compression_level = 12\n",
       "setup.toml:1:21: error: 'compression_level' must be an integer from 1 to 9, not 12"},
      {"compression_level = \"9\"\n", "'compression_level' must be an integer from 1 to 9, not a string"},
      {"processes_to_end = [\"a.exe\", 3]\n",
       "setup.toml:1:30: error: the items of 'processes_to_end' must be strings"},
      {"processes_to_end = [\"a.exe,b.exe\"]\n", "holds a comma"},
      {"shortcut = 3\n", "'shortcut' must be a string \"target|name|description\" or a table, not an integer"},
      {"[shortcut]\ntarget = \"a\"\nicon = \"b\"\n", "setup.toml:3:1: error: unknown key 'shortcut.icon'"},
      {"[shortcut]\nname = \"a|b\"\n", "setup.toml:2:8: error: 'shortcut.name' may not hold \"|\""},
      {"[shortcut]\nname = true\n", "setup.toml:2:8: error: 'shortcut.name' must be a string, not a boolean"},
      {"software_name = \"x\"\nsoftware_name = \"y\"\n", "setup.toml:2:17: error: "},
      {"software_name = \"unterminated\n", "setup.toml:1:30: error: "},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(LoadText(folder, c.text, error)) << c.text;
    EXPECT_NE(error.find(c.errorHolds), std::string::npos) << c.text << "\n  gave: " << error;
    // The place comes first, so that editors jump to it.
    EXPECT_EQ(error.rfind((folder / "setup.toml").string() + ":", 0), 0u) << error;
  }
}

TEST(Manifest, MissingRequiredKeysAndConflicts) {
  TempFolder folder;
  std::string error;
  auto manifest = LoadText(folder, "software_name = \"x\"\n", error);
  ASSERT_TRUE(manifest) << error;
  EXPECT_FALSE(CheckComplete(*manifest, error));
  EXPECT_NE(error.find("missing required key 'payload'"), std::string::npos) << error;

  manifest =
      LoadText(folder, "software_name = \"x\"\npayload = \"p\"\nlicense_file = \"l\"\nlicense_text = \"t\"\n", error);
  ASSERT_TRUE(manifest) << error;
  EXPECT_FALSE(CheckComplete(*manifest, error));
  EXPECT_NE(error.find("'license_text' and 'license_file'"), std::string::npos) << error;
}

TEST(Manifest, OverridesReplaceValues) {
  TempFolder folder;
  std::string error;
  auto manifest = LoadText(folder,
                           "software_name = \"x\"\npayload = \"p\"\nlicense_file = \"l.txt\"\n"
                           "shortcut = \"t.exe|Name|Description\"\n",
                           error);
  ASSERT_TRUE(manifest) << error;
  fs::path here = "/somewhere";
  EXPECT_TRUE(ApplyOverride(*manifest, "software_name=Demo 1.2=beta", here, error)) << error;
  EXPECT_EQ(manifest->Find("software_name")->value, "Demo 1.2=beta");
  EXPECT_EQ(manifest->Find("software_name")->origin, "--set");
  EXPECT_TRUE(ApplyOverride(*manifest, "payload=other", here, error));
  EXPECT_EQ(manifest->PathOf(*manifest->Find("payload")), fs::path("/somewhere/other"));
  EXPECT_TRUE(ApplyOverride(*manifest, "license_text=Inline", here, error));
  EXPECT_EQ(manifest->Find("license_file"), nullptr);
  EXPECT_TRUE(ApplyOverride(*manifest, "shortcut.name=Other", here, error));
  EXPECT_EQ(manifest->Find("shortcut"), nullptr);
  EXPECT_EQ(manifest->Find("shortcut.target")->value, "t.exe");
  EXPECT_EQ(manifest->Find("shortcut.name")->value, "Other");
  EXPECT_EQ(manifest->Find("shortcut.description")->value, "Description");
  EXPECT_TRUE(ApplyOverride(*manifest, "compression_level=1", here, error));
  EXPECT_TRUE(ApplyOverride(*manifest, "compression=lzma", here, error)) << error;
  EXPECT_TRUE(CheckComplete(*manifest, error)) << error;

  EXPECT_FALSE(ApplyOverride(*manifest, "no-equals", here, error));
  EXPECT_NE(error.find("expected key=value"), std::string::npos);
  EXPECT_FALSE(ApplyOverride(*manifest, "softwarename=x", here, error));
  EXPECT_NE(error.find("did you mean 'software_name'"), std::string::npos) << error;
  EXPECT_FALSE(ApplyOverride(*manifest, "compression_level=0", here, error));
  EXPECT_FALSE(ApplyOverride(*manifest, "compression=fast", here, error));
  EXPECT_FALSE(ApplyOverride(*manifest, "shortcut.icon=x", here, error));
  EXPECT_FALSE(ApplyOverride(*manifest, "shortcut.name=a|b", here, error));
}

}  // namespace
}  // namespace onesetup::manifest
