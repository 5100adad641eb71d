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

std::shared_ptr<const PackageBytes> InMemory(std::string_view package) {
  return std::make_shared<MemoryPackageBytes>(package);
}

// The check as the installer makes it on two threads, run one after the other here.
PackageCheck CheckWithDigestAhead(std::string_view package, DigestAhead& ahead) {
  auto bytes = InMemory(package);
  ahead = PlanDigestAhead(*bytes);
  RunDigestAhead(*bytes, ahead);
  return FinishPackageCheck(bytes, LocatePackage(*bytes), ahead);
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
    PackageCheck expected = CheckPackage(InMemory(c.package));
    EXPECT_EQ(check.computedSeal, expected.computedSeal);
    EXPECT_EQ(check.ranges.installData, expected.ranges.installData);
    EXPECT_EQ(check.ranges.sealContent, expected.ranges.sealContent);
    ByteRange data = expected.ranges.installData;
    bool used = ahead.range.size != 0 && ahead.range.offset == data.offset && ahead.range.size <= data.size;
    EXPECT_EQ(used, c.digestedAhead);
    if (c.digestedAhead) {
      EXPECT_GT(ahead.range.size, data.size - 4096);
    }
  }
}

// Without a thread to run ahead, the plan's range is dropped and the check digests everything.
TEST(DigestAhead, AnAheadThatDidNotRunIsNotUsed) {
  ByteSet package = PackageWithArchive(RandomBytes(1200 * 1024, 3));
  auto bytes = InMemory(package);
  DigestAhead ahead = PlanDigestAhead(*bytes);
  ASSERT_NE(ahead.range.size, 0u);
  ahead.range = {};
  EXPECT_EQ(FinishPackageCheck(bytes, LocatePackage(*bytes), ahead).computedSeal, CheckPackage(bytes).computedSeal);
}

}  // namespace
}  // namespace onesetup
