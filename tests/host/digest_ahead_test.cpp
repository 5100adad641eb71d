// The install data digested ahead, before its end is known, gives the same check as digesting the
// located install data, whatever the package holds; and a package of the builder's layout takes
// the fast way.
#include <gtest/gtest.h>

#include <random>

#include "core/digest_ahead.h"
#include "core/package_format.h"
#include "core/package_writer.h"

namespace onesetup {
namespace {

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

ByteSet PackageWithArchive(std::string_view archive) {
  PackageFields fields{};
  fields[static_cast<size_t>(PackageField::Archive)] = archive;
  fields[static_cast<size_t>(PackageField::SoftwareName)] = "演示软件";
  return ComposeSealedPackage(ComposeInstallData(fields));
}

// The check as the installer makes it on two threads, run one after the other here.
PackageCheck CheckWithDigestAhead(std::string_view package, DigestAhead& ahead) {
  ahead = PlanDigestAhead(package);
  ahead.md5.Update(ahead.bytes);
  return FinishPackageCheck(LocatePackage(package), ahead);
}

TEST(DigestAhead, GivesTheCheckOfTheLocatedInstallDataForEveryShape) {
  const std::string archive = RandomBytes(1536 * 1024, 1);
  const std::string close(kInstallDataMarker.close);
  const std::string open(kInstallDataMarker.open);
  struct Case {
    const char* what;
    std::string package;
    bool digestedAhead;  // the digest made ahead is used
  } cases[] = {
      {"the builder's layout", PackageWithArchive(archive), true},
      {"bytes before the package", "junk before" + PackageWithArchive(archive), true},
      {"an opening marker inside the archive as well", PackageWithArchive(archive.substr(0, 9000) + open + archive),
       true},
      {"install data cut short by a closing marker early in the archive",
       PackageWithArchive(archive.substr(0, 70000) + close + archive), false},
      {"much more after the seal section", PackageWithArchive(archive) + RandomBytes(100000, 2), false},
      {"no closing marker", open + archive, false},
      {"no opening marker", archive + close, false},
      {"a small package", PackageWithArchive(archive.substr(0, 5000)), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    DigestAhead ahead;
    PackageCheck check = CheckWithDigestAhead(c.package, ahead);
    PackageCheck expected = CheckPackage(c.package);
    EXPECT_EQ(check.computedSeal, expected.computedSeal);
    EXPECT_EQ(check.layout.installData.data(), expected.layout.installData.data());
    EXPECT_EQ(check.layout.installData.size(), expected.layout.installData.size());
    EXPECT_EQ(check.layout.sealContent, expected.layout.sealContent);
    bool used = !ahead.bytes.empty() && ahead.bytes.data() == expected.layout.installData.data() &&
                ahead.bytes.size() <= expected.layout.installData.size();
    EXPECT_EQ(used, c.digestedAhead);
    if (c.digestedAhead) EXPECT_GT(ahead.bytes.size(), expected.layout.installData.size() - 4096);
  }
}

// Without a thread to run ahead, the plan's bytes are dropped and the check digests everything.
TEST(DigestAhead, AnAheadThatDidNotRunIsNotUsed) {
  ByteSet package = PackageWithArchive(RandomBytes(1200 * 1024, 3));
  DigestAhead ahead = PlanDigestAhead(package);
  ASSERT_FALSE(ahead.bytes.empty());
  ahead.bytes = {};
  EXPECT_EQ(FinishPackageCheck(LocatePackage(package), ahead).computedSeal, CheckPackage(package).computedSeal);
}

}  // namespace
}  // namespace onesetup
