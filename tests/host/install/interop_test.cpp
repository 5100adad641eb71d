// Archives written by other tools (Info-ZIP's zip, also streamed with data descriptors, and
// Python's zipfile) extract to the same bytes with the portable reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "install/zip_host_posix.h"

namespace onesetup::zip {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("onesetup-interop-" + std::to_string(getpid()));
    fs::remove_all(root_);
    std::string big;
    for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    files_ = {{"payload/readme.txt", "hello\n"}, {"payload/sub/big.txt", big}, {"payload/sub/empty.bin", ""}};
    for (const auto& [name, bytes] : files_) WriteFile(root_ / name, bytes);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs a shell command in the test folder; false when it fails.
  bool Run(const std::string& command) {
    return std::system(("cd '" + root_.string() + "' && " + command).c_str()) == 0;
  }

  void ExpectExtractsTheFiles(const std::string& archive, const std::string& prefix) {
    fs::path out = root_ / ("out-" + archive);
    ASSERT_EQ(ExtractArchiveOnHost((root_ / archive).string(), out.string()), ZipError::kOk) << archive;
    for (const auto& [name, bytes] : files_)
      EXPECT_EQ(ReadFile(out / (prefix + name)), bytes) << archive << " " << name;
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(InteropTest, InfoZipArchivesStoredDeflatedAndStreamed) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
  ASSERT_TRUE(Run("zip -qr0 stored.zip payload && zip -qr9 deflated.zip payload"));
  ExpectExtractsTheFiles("stored.zip", "");
  ExpectExtractsTheFiles("deflated.zip", "");
  // Written to a pipe, zip cannot seek back: sizes and CRC follow the data (flag bit 3). Without
  // -fz- it also gives the entry a zip64 block in its local header and an 8-byte-size descriptor.
  for (const char* streamed : {"cat payload/sub/big.txt | zip -q -fz- - - | cat > streamed.zip",
                               "cat payload/sub/big.txt | zip -q - - | cat > streamed64.zip"}) {
    ASSERT_TRUE(Run(streamed));
    std::string archive = std::string(streamed).substr(std::string(streamed).rfind(' ') + 1);
    fs::path out = root_ / ("out-" + archive);
    ASSERT_EQ(ExtractArchiveOnHost((root_ / archive).string(), out.string()), ZipError::kOk) << archive;
    EXPECT_EQ(ReadFile(out / "-"), files_[1].second) << archive;
  }
}

// zip64 records as Info-ZIP writes them when told to (-fz: zip64 blocks in every header, the zip64
// end record and locator) and as Python's zipfile writes them with force_zip64.
TEST_F(InteropTest, Zip64ArchivesOfInfoZipAndPython) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
  ASSERT_TRUE(Run("zip -qr -fz zip64.zip payload && zip -qr0 -fz zip64-stored.zip payload"));
  ExpectExtractsTheFiles("zip64.zip", "");
  ExpectExtractsTheFiles("zip64-stored.zip", "");
  if (std::system("test -x /usr/bin/python3") != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  ASSERT_TRUE(
      Run("/usr/bin/python3 -c \"import zipfile, os\n"
          "with zipfile.ZipFile('py64.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
          "    for d, _, fs in os.walk('payload'):\n"
          "        for f in fs:\n"
          "            p = os.path.join(d, f)\n"
          "            with open(p, 'rb') as i, z.open(p, 'w', force_zip64=True) as o: o.write(i.read())\""));
  ExpectExtractsTheFiles("py64.zip", "");
}

TEST_F(InteropTest, PythonZipfileArchive) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  ASSERT_TRUE(
      Run("python3 -c \"import zipfile, os\n"
          "with zipfile.ZipFile('py.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
          "    for d, _, fs in os.walk('payload'):\n"
          "        z.write(d)\n"
          "        for f in fs: z.write(os.path.join(d, f))\""));
  ExpectExtractsTheFiles("py.zip", "");
}

}  // namespace
}  // namespace onesetup::zip
