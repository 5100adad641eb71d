// Decoding on a second thread, under Wine with real threads: whatever the layout of the archive,
// the entries come back in order with exactly the bytes and the result that decoding them on the
// calling thread gives, and the worker can be stopped wherever it is.
#include <gtest/gtest.h>
#include <windows.h>
#include <process.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/decode_ahead_win.h"
#include "install/zip_extract.h"
#include "install/zip_folder.h"
#include "install/zip_reader.h"
#include "tests/host/install/xz_builder.h"
#include "tests/host/install/zip_builder.h"
#include "tests/windows/install/test_files.h"

namespace onesetup {
namespace {

using testing::BuildZip;
using testing::FileEntry;
using testing::FolderEntry;
using testing::TestEntry;

class StringSink final : public zip::EntrySink {
 public:
  bool Write(const char* data, size_t size) override {
    if (refuseAfter_ == 0) return false;
    --refuseAfter_;
    bytes.append(data, size);
    largestPiece = std::max(largestPiece, size);
    return true;
  }
  void RefuseAfter(int pieces) { refuseAfter_ = pieces; }
  std::string bytes;
  size_t largestPiece = 0;

 private:
  int refuseAfter_ = -1;
};

struct Decoded {
  zip::ZipError result;
  std::string bytes;
};

// The file entries decoded one after the other on this thread: what the worker must match.
std::vector<Decoded> DecodeHere(zip::ByteSource& source, const std::vector<zip::ZipEntry>& entries) {
  std::vector<Decoded> decoded;
  for (const zip::ZipEntry& entry : entries) {
    if (zip::IsFolderEntry(entry)) continue;
    StringSink sink;
    zip::ZipError result = zip::ExtractEntryData(source, entry, sink);
    decoded.push_back({result, sink.bytes});
    if (result != zip::ZipError::kOk) break;
  }
  return decoded;
}

std::string Pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + i / 4093 + seed) & 0xFF);
  return data;
}

TestEntry WithBadCrc(TestEntry entry) {
  entry.overrideCrc = true;
  entry.crc = entry.crc ^ 1;
  return entry;
}

struct LayoutCase {
  const char* what;
  std::vector<TestEntry> entries;
};

std::vector<LayoutCase> Layouts() {
  constexpr size_t kSlot = DecodeAhead::kSlotSize;
  std::vector<LayoutCase> layouts;
  // More entries than one slot has parts for, empty files among them, folders in between.
  LayoutCase many{"six hundred small and empty files", {}};
  for (int i = 0; i < 600; ++i) {
    if (i % 50 == 0) many.entries.push_back(FolderEntry("d" + std::to_string(i) + "/"));
    many.entries.push_back(FileEntry("f" + std::to_string(i), i % 3 ? Pattern(i * 5, i) : "", i % 2 ? 8 : 0));
  }
  layouts.push_back(many);
  // Entries that fill a slot exactly, overrun it by a byte, and span several.
  layouts.push_back({"entries at and across the slot size",
                     {FileEntry("tiny", "t"), FileEntry("exact", Pattern(kSlot, 1), 0),
                      FileEntry("one more", Pattern(kSlot + 1, 2)), FileEntry("spans", Pattern(3 * kSlot + 5, 3), 0),
                      FileEntry("deflated spans", Pattern(2 * kSlot + 7, 4)), FileEntry("last", "")}});
  // A damaged entry after good ones: the good ones come through, then the failure, then nothing.
  layouts.push_back({"damaged entry in the middle",
                     {FileEntry("a", Pattern(70000, 5)), FileEntry("b", Pattern(kSlot + 300, 6), 0),
                      WithBadCrc(FileEntry("bad", Pattern(90000, 7))), FileEntry("never", "x")}});
  layouts.push_back({"only folders", {FolderEntry("a/"), FolderEntry("a/b/")}});
  return layouts;
}

TEST(DecodeAhead, EntriesComeBackInOrderAsIfDecodedHere) {
  for (const LayoutCase& layout : Layouts()) {
    SCOPED_TRACE(layout.what);
    std::string zip = BuildZip(layout.entries).bytes;
    zip::MemorySource source(zip);
    std::vector<zip::ZipEntry> entries;
    ASSERT_EQ(zip::ListZipEntries(source, entries), zip::ZipError::kOk);
    std::vector<Decoded> expected = DecodeHere(source, entries);

    DecodeAhead ahead(source, entries);
    ASSERT_TRUE(ahead.Start());
    for (size_t i = 0; i < expected.size(); ++i) {
      StringSink sink;
      EXPECT_EQ(ahead.Deliver(sink), expected[i].result) << "file entry " << i;
      EXPECT_TRUE(sink.bytes == expected[i].bytes)
          << "file entry " << i << ": " << sink.bytes.size() << " bytes, " << expected[i].bytes.size() << " expected";
      EXPECT_LE(sink.largestPiece, DecodeAhead::kSlotSize);
    }
  }
}

// The caller may stop at any point: after a refused write, before taking anything, or with the
// worker waiting for room. Each ends without hanging.
TEST(DecodeAhead, StopsWhereverTheCallerLeaves) {
  std::vector<TestEntry> files;
  for (int i = 0; i < 12; ++i)
    files.push_back(FileEntry("big" + std::to_string(i), Pattern(DecodeAhead::kSlotSize, i), 0));
  std::string zip = BuildZip(files).bytes;
  zip::MemorySource source(zip);
  std::vector<zip::ZipEntry> entries;
  ASSERT_EQ(zip::ListZipEntries(source, entries), zip::ZipError::kOk);

  {
    DecodeAhead ahead(source, entries);
    ASSERT_TRUE(ahead.Start());
    StringSink first;
    EXPECT_EQ(ahead.Deliver(first), zip::ZipError::kOk);
    StringSink refusing;
    refusing.RefuseAfter(0);
    EXPECT_EQ(ahead.Deliver(refusing), zip::ZipError::kWriteFailed);
  }
  {
    DecodeAhead ahead(source, entries);
    ASSERT_TRUE(ahead.Start());
    Sleep(200);  // time for the worker to fill every slot and wait
  }
  { DecodeAhead neverStarted(source, entries); }
}

// A source whose reads fail past a point, with a system error of its own set on the reading thread.
class FailingSource final : public zip::ByteSource {
 public:
  FailingSource(std::string_view bytes, uint64_t failFrom) : inner_(bytes), failFrom_(failFrom) {}
  uint64_t Size() const override { return inner_.Size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (offset + size > failFrom_) {
      SetLastError(ERROR_CRC);
      return false;
    }
    return inner_.ReadAt(offset, buffer, size);
  }

 private:
  zip::MemorySource inner_;
  uint64_t failFrom_;
};

TEST(DecodeAhead, AFailedReadHandsTheWorkersErrorToTheCaller) {
  std::string zip = BuildZip({FileEntry("a", "first"), FileEntry("b", Pattern(200000, 9), 0)}).bytes;
  zip::MemorySource whole(zip);
  std::vector<zip::ZipEntry> entries;
  ASSERT_EQ(zip::ListZipEntries(whole, entries), zip::ZipError::kOk);
  FailingSource source(zip, entries[1].dataOffset + 100000);

  DecodeAhead ahead(source, entries);
  ASSERT_TRUE(ahead.Start());
  StringSink first, second;
  EXPECT_EQ(ahead.Deliver(first), zip::ZipError::kOk);
  EXPECT_EQ(first.bytes, "first");
  SetLastError(0);
  EXPECT_EQ(ahead.Deliver(second), zip::ZipError::kReadFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CRC));
  EXPECT_LT(second.bytes.size(), 100000u);
}

// The system's requests of the decoder, counted, with the chosen one refused.
struct FaultySystem {
  static inline int allocationToRefuse = -1;  // the n-th slot's memory (from 0), or -1
  static inline bool refuseThread = false;
  static inline int allocations = 0;
  static inline int releases = 0;
  static inline int threads = 0;

  static char* Allocate(size_t size) {
    if (allocations == allocationToRefuse) return nullptr;
    ++allocations;
    return new char[size];
  }
  static void Release(char* block) {
    ++releases;
    delete[] block;
  }
  static HANDLE StartThread(unsigned(__stdcall* run)(void*), void* argument) {
    if (refuseThread) return nullptr;
    ++threads;
    return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, run, argument, 0, nullptr));
  }
  static constexpr DecodeAheadSystem kRequests{Allocate, Release, StartThread};
};

// Where the system gives no memory for a slot or no thread, the extraction decodes on its own
// thread and gives the same files, and the decoder holds no memory afterwards: for a zip archive
// and for a solid one, whose decoder asks the same of the system.
TEST(DecodeAhead, WithoutMemoryOrAThreadTheExtractionDecodesHere) {
  constexpr size_t kSlot = DecodeAhead::kSlotSize;
  std::vector<TestEntry> files = {FolderEntry("软件/"), FileEntry("软件/small", "s"),
                                  FileEntry("软件/spans", Pattern(2 * kSlot + 9, 1), 0),
                                  FileEntry("软件/deflated", Pattern(kSlot + 3, 2)), FileEntry("软件/empty", "")};
  struct Case {
    const char* what;
    int allocationToRefuse;
    bool refuseThread;
  } cases[] = {
      {"no memory for the first slot", 0, false},
      {"no memory for the third slot", 2, false},
      {"no thread", -1, true},
      {"everything given", -1, false},
  };
  std::vector<TestEntry> stored = files;
  for (TestEntry& file : stored) file.method = 0;
  struct Archive {
    const char* kind;
    std::string bytes;
  } archives[] = {{"zip", BuildZip(files).bytes}, {"solid", testing::BuildXz(BuildZip(stored).bytes)}};
  for (const Case& c : cases)
    for (const Archive& archive : archives) {
      SCOPED_TRACE(std::string(c.what) + ", " + archive.kind);
      testing::TempFolder folder("decode-ahead-system");
      ASSERT_TRUE(testing::WriteWholeFile(folder / "a.zip", archive.bytes));
      FaultySystem::allocationToRefuse = c.allocationToRefuse;
      FaultySystem::refuseThread = c.refuseThread;
      FaultySystem::allocations = FaultySystem::releases = FaultySystem::threads = 0;
      SetDecodeAheadSystem(&FaultySystem::kRequests);
      int32_t result = ExtractZipToFolder(ZipComponent{}, folder / "a.zip", folder.path());
      SetDecodeAheadSystem(nullptr);
      EXPECT_EQ(result, 1);
      for (const TestEntry& file : files) {
        if (file.name.back() == '/') continue;
        std::string bytes;
        Text path = folder.path() + file.name;
        for (char& ch : path)
          if (ch == '/') ch = '\\';
        ASSERT_TRUE(testing::ReadWholeFile(path, bytes)) << file.name;
        EXPECT_TRUE(bytes == file.data) << file.name;
      }
      EXPECT_EQ(FaultySystem::releases, FaultySystem::allocations);
      EXPECT_EQ(FaultySystem::threads, c.allocationToRefuse < 0 && !c.refuseThread ? 1 : 0);
    }
}

}  // namespace
}  // namespace onesetup
