// The one-pass package reading against the plain reading with one search per section and field.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/package_writer.h"
#include "core/seal.h"
#include "tests/host/package_locator/reference_reading.h"

namespace onesetup {
namespace {

using std::string;
using std::string_view;

// std::string copies of the section markers, so packages can be built by joining them with +.
const string kDataOpen(kInstallDataMarker.open);
const string kDataClose(kInstallDataMarker.close);
const string kSealOpen(kSealMarker.open);
const string kSealClose(kSealMarker.close);

// Each field's markers come from its entry in the format table, so the test follows any change to
// the markers.
string Open(PackageField f) { return string(FormatOf(f).marker.open); }
string Close(PackageField f) { return string(FormatOf(f).marker.close); }
string Field(PackageField f, string_view content) { return Open(f) + string(content) + Close(f); }
// A marker without its last `drop` bytes.
string Cut(const string& marker, size_t drop = 1) { return marker.substr(0, marker.size() - drop); }
// A seal section for chosen install data, for packages whose sections are not laid out the way
// Sealed lays them out.
string SealSection(string_view installData) { return kSealOpen + ComputePackageSeal(installData) + kSealClose; }
string Sealed(string_view installData) { return ComposeSealedPackage(installData); }

using enum PackageField;

// Each case is checked twice: FirstDifference holds the one-pass reading to the plain searches,
// and the fixed verdict makes sure the case reaches the stage its name says.
TEST(PackageLocator, ReadsTrickyPackagesAsThePlainSearchesDo) {
  const string zip = Field(Archive, "PK\3\4zip");
  const string cutBeforeEnd = Field(Archive, "zip") + Open(Icon) + "ico" + Cut(Close(Icon));
  const string truncatedData = zip + Open(SoftwareName) + "na";
  // 54 'a' bytes shaped like a seal section; inside the install data it comes ahead of the real
  // seal section, and since the first seal section is the one read, the case expects SealMismatch.
  const string withInnerSeal = zip + kSealOpen + string(54, 'a') + kSealClose;
  const string bothFirsts = zip + Field(SoftwareName, "first");
  // Built with an explicit length, so the zero byte and the tail after it really are in the
  // package.
  const std::string_view zeroInName("\0tail", 5);
  struct {
    const char* name;
    string package;
    PackageVerdict verdict;
  } cases[] = {
      {"every field in order", Sealed(ComposeInstallData([] {
         PackageFields f{};
         // Each field's content is its own key, so every field is present and no two contents are
         // the same.
         for (const FieldFormat& format : kFieldFormats) f[static_cast<size_t>(format.field)] = format.key;
         return f;
       }())),
       PackageVerdict::Accepted},
      {"'<' doubled before markers", Sealed("<<" + Field(Archive, "<<zip<") + "<" + Field(LicenseTitle, "t")),
       PackageVerdict::Accepted},
      {"cut opening marker glued to a whole one",
       Sealed(Cut(Open(Archive), 3) + zip + Cut(kDataOpen, 4) + Cut(kSealOpen, 2)), PackageVerdict::Accepted},
      {"cut closing marker glued to a whole one", Sealed(Open(Archive) + "zip" + Cut(Close(Archive)) + Close(Archive)),
       PackageVerdict::Accepted},
      {"field ahead of the install data",
       Field(SoftwareName, "outside") + Field(LicenseTitle, "outside") + Sealed(zip + Field(SoftwareName, "inside")),
       PackageVerdict::Accepted},
      {"field opened ahead of the install data, closed inside", Open(Icon) + Sealed(zip + "ico" + Close(Icon)),
       PackageVerdict::Accepted},
      {"closing marker before its opening marker",
       Sealed(Close(SoftwareName) + zip + "x" + Close(Cover) + Field(SoftwareName, "name") + Field(Cover, "bmp")),
       PackageVerdict::Accepted},
      {"repeated fields",
       Sealed(Field(Archive, "first") + Field(Archive, "second") + bothFirsts + Field(SoftwareName, "second")),
       PackageVerdict::Accepted},
      {"repeated opening marker", Sealed(Open(Archive) + "a" + Open(Archive) + "b" + Close(Archive)),
       PackageVerdict::Accepted},
      {"field inside another field", Sealed(Field(Archive, "zip" + Open(Icon) + "x") + Field(Icon, "ico")),
       PackageVerdict::Accepted},
      {"seal section inside the install data", Sealed(withInnerSeal), PackageVerdict::SealMismatch},
      {"seal section ahead of the install data", SealSection(zip) + kDataOpen + zip + kDataClose,
       PackageVerdict::Accepted},
      {"a second seal section", Sealed(zip) + kSealOpen + string(54, '0') + kSealClose, PackageVerdict::Accepted},
      {"a wrong seal section first", kSealOpen + string(54, '0') + kSealClose + Sealed(zip),
       PackageVerdict::SealMismatch},
      {"seal closing marker before its opening marker", kSealClose + Sealed(zip), PackageVerdict::Accepted},
      {"seal closing marker cut by the end", Cut(Sealed(zip)), PackageVerdict::SealMismatch},
      {"install-data closing marker cut by the end", kDataOpen + zip + Cut(kDataClose, 5),
       PackageVerdict::SealMismatch},
      {"field closing marker cut by the end of the install data", Sealed(cutBeforeEnd), PackageVerdict::Accepted},
      {"field closed only after the install data",
       kDataOpen + zip + Open(Cover) + "bmp" + kDataClose + Close(Cover) + SealSection(zip + Open(Cover) + "bmp"),
       PackageVerdict::Accepted},
      {"install-data closing marker inside a field",
       kDataOpen + truncatedData + kDataClose + "me" + Close(SoftwareName) + kDataClose + SealSection(truncatedData),
       PackageVerdict::Accepted},
      {"install data opened twice", Sealed(kDataOpen + zip + Field(AgreementText, "agree")), PackageVerdict::Accepted},
      {"install data closed before it opens", kDataClose + Sealed(zip), PackageVerdict::Accepted},
      {"install data closed at once", kDataOpen + kDataClose + zip + kDataClose + SealSection(""),
       PackageVerdict::EmptyArchive},
      {"no install data and the seal of nothing", SealSection("") + zip, PackageVerdict::EmptyArchive},
      {"seal markers back to back", kDataOpen + zip + kDataClose + kSealOpen + kSealClose,
       PackageVerdict::SealMismatch},
      {"empty fields", Sealed(zip + Field(LicenseTitle, "") + Field(Icon, "") + Field(HelpPageUrl, "")),
       PackageVerdict::Accepted},
      {"empty archive", Sealed(Field(Archive, "") + Field(SoftwareName, "name")), PackageVerdict::EmptyArchive},
      {"text field holding a zero byte", Sealed(zip + Field(SoftwareName, zeroInName)), PackageVerdict::Accepted},
      {"nothing but '<'", string(40, '<'), PackageVerdict::SealMismatch},
      {"nothing at all", "", PackageVerdict::SealMismatch},
  };
  for (const auto& c : cases) {
    // An empty string means no difference; otherwise the name of the first part that disagrees is
    // printed next to the case.
    EXPECT_EQ(reference::FirstDifference(c.package), "") << c.name;
    InstallerState state;
    EXPECT_EQ(ReadPackage(c.package, state).verdict, c.verdict) << c.name;
  }
}

// The pass looks at a block at a time (32 bytes, or a machine word) and at the last few bytes one
// by one: markers at every offset within a block, near the end, and in packages at every
// alignment must be found all the same.
TEST(PackageLocator, FindsMarkersAtEveryOffsetInABlock) {
  // lead shifts the package by 0 to 31 bytes, so each marker lands at every offset of a 32-byte
  // block, and length 0 to 15 grows the fields so that markers also fall in the last few bytes.
  for (size_t lead = 0; lead < 32; ++lead) {
    for (size_t length = 0; length < 16; ++length) {
      string content(length, '<');
      string package = string(lead, '#') + Sealed(Field(Archive, "z" + content) + Field(Icon, content) +
                                                  Field(SoftwareName, "n" + content));
      // A copy at each alignment of the buffer itself.
      string buffer = string(lead % 16, '.') + package;
      // The view starts lead % 16 bytes into the buffer, so the package's address takes 16
      // alignments while its contents stay the same.
      std::string_view shifted = std::string_view(buffer).substr(lead % 16);
      ASSERT_EQ(reference::FirstDifference(shifted), "") << "lead " << lead << ", length " << length;
      InstallerState state;
      ASSERT_EQ(ReadPackage(shifted, state).verdict, PackageVerdict::Accepted);
      // The '<' bytes in the content must not be taken for markers: for length 3 the name reads
      // back as "n<<<".
      EXPECT_EQ(state.softwareName, "n" + content);
    }
  }
}

// Random packages made of markers, cut and altered markers, '<' bytes and random bytes, most of
// them resealed so that the fields are read too.
class PackageMaker {
 public:
  // The pool of fragments: the four section markers and both markers of every field.
  explicit PackageMaker(uint32_t seed) : random_(seed) {
    markers_ = {kDataOpen, kDataClose, kSealOpen, kSealClose};
    for (const FieldFormat& format : kFieldFormats) {
      markers_.emplace_back(format.marker.open);
      markers_.emplace_back(format.marker.close);
    }
  }

  string Make() {
    string package;
    // Half the packages are a soup of 0 to 39 fragments with no shape at all.
    if (Chance(2)) {
      package = Soup(Below(40));
    } else {
      // Roughly the shape of a real package, with fragments scattered through it.
      string data;
      for (size_t n = Below(8); n > 0; --n) {
        PackageField field = kFieldFormats[Below(kFieldFormats.size())].field;
        // One field in six gets a single fragment instead of its closing marker, so it stays open
        // or is closed only by chance.
        data += Soup(Below(2)) + Open(field) + Content() + (Chance(6) ? Soup(1) : Close(field));
      }
      package = Soup(Below(3)) + kDataOpen + data + Soup(Below(2)) + kDataClose + Soup(Below(2)) + kSealOpen +
                string(54, 'f') + kSealClose + Soup(Below(3));
    }
    // One package in eight is cut at a random length from 0 to its full size, which can end it
    // inside a marker.
    if (Chance(8)) package.resize(Below(package.size() + 1));
    // Three in four are resealed, so that most packages pass the seal check and have their fields
    // compared; the rest exercise refusal.
    if (!Chance(4)) Reseal(package);
    return package;
  }

 private:
  bool Chance(uint32_t oneIn) { return Below(oneIn) == 0; }
  // Uniform over 0 to n-1, and 0 when n is 0, so Below(2) picks 0 or 1 and Below(0) never builds
  // an empty range.
  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  string Content() {
    string content;
    for (size_t n = Below(4); n > 0; --n) content += Chance(3) ? Soup(1) : Bytes(Below(12));
    return content;
  }

  string Bytes(size_t n) {
    string bytes;
    for (size_t k = 0; k < n; ++k) {
      // One byte in eight is '<', one in eight is '/', one in eight is a zero byte, and the rest
      // take any of the 256 values.
      size_t kind = Below(8);
      bytes += kind == 0 ? '<' : kind == 1 ? '/' : kind == 2 ? '\0' : static_cast<char>(Below(256));
    }
    return bytes;
  }

  // Fragments: whole markers, markers cut short, markers with one byte changed, '<' and "</", bytes.
  string Soup(size_t pieces) {
    string soup;
    for (; pieces > 0; --pieces) {
      const string& marker = markers_[Below(markers_.size())];
      switch (Below(6)) {
        case 0:
        case 1: soup += marker; break;
        // A prefix 1 to size-1 bytes long: a marker cut short.
        case 2: soup += marker.substr(0, 1 + Below(marker.size() - 1)); break;
        case 3: {
          string altered = marker;
          // XOR with 1 to 255 always changes the chosen byte, and index 0 is never chosen, so the
          // fragment keeps the marker's first byte.
          altered[1 + Below(altered.size() - 1)] ^= static_cast<char>(1 + Below(255));
          soup += altered;
          break;
        }
        case 4: soup += Chance(2) ? "<" : "</"; break;
        default: soup += Bytes(Below(10)); break;
      }
    }
    return soup;
  }

  // Puts the seal of what the plain reading takes as install data where it takes the seal from.
  // The seal holds no '<', so the seal section stays where it is; the install data may change
  // when the two sections overlap, which leaves a mismatch as a hostile package would.
  static void Reseal(string& package) {
    // Writing the seal can change the install data when the two sections overlap, so a second
    // round seals again what the plain reading now takes as install data; a mismatch may still
    // remain.
    for (int round = 0; round < 2; ++round) {
      int32_t p = -1;
      // p is the 1-based place of the seal's content: ExtractBetweenBytes("xxabYYcdab", "ab",
      // "cd") gives 5 for "YY" at index 4, hence the p - 1 below.
      std::string_view stored = ExtractBetweenBytes(package, kSealOpen, kSealClose, {}, &p);
      // No seal section: there is nothing to replace.
      if (p == -1) return;
      // The stored content is replaced whole even when it is not 54 bytes long, so the package may
      // grow or shrink.
      string seal = ComputePackageSeal(ExtractBetweenBytes(package, kInstallDataMarker.open, kInstallDataMarker.close));
      package.replace(static_cast<size_t>(p - 1), stored.size(), seal);
    }
  }

  std::mt19937 random_;
  std::vector<string> markers_;
};

TEST(PackageLocator, ReadsRandomPackagesAsThePlainSearchesDo) {
  // A fixed seed makes the 30000 packages the same on every run, so a failing package number can
  // be made again.
  PackageMaker maker(20261212);
  bool sawAccepted = false, sawEmptyArchive = false;
  for (int n = 0; n < 30000; ++n) {
    string package = maker.Make();
    string difference = reference::FirstDifference(package);
    // PrintToString shows the package with its unprintable bytes escaped.
    ASSERT_EQ(difference, "") << "package " << n << ": " << testing::PrintToString(package);
    InstallerState state;
    PackageVerdict verdict = ReadPackage(package, state).verdict;
    sawAccepted |= verdict == PackageVerdict::Accepted;
    sawEmptyArchive |= verdict == PackageVerdict::EmptyArchive;
  }
  // The maker must reach past the seal check, or the fields would never be compared.
  EXPECT_TRUE(sawAccepted && sawEmptyArchive);
}

}  // namespace
}  // namespace onesetup
